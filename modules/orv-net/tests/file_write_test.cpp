#include "orv/net/file_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orv_testing/fifo_guard.h"
#include "orv_testing/temp_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using orv::testing::read_file;
using orv::testing::TempDir;
using orv::testing::unless_held_by_fifo;
using orv::testing::write_file;

// What may sit at a name the program writes; `elsewhere` is a file outside.
struct Planted {
  const char* name;
  void (*plant)(const fs::path& at, const fs::path& elsewhere);
  fs::file_type type;  // what `symlink_status` then reports
};

const std::vector<Planted>& planted_kinds() {
  static const std::vector<Planted> kinds = {
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       fs::file_type::fifo},
      {"a link to a file", [](const fs::path& at, const fs::path& to) { fs::create_symlink(to, at); },
       fs::file_type::symlink},
      {"a link to /dev/zero", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); },
       fs::file_type::symlink},
      {"a dangling link", [](const fs::path& at, const fs::path&) { fs::create_symlink("missing", at); },
       fs::file_type::symlink},
      {"a file", [](const fs::path& at, const fs::path&) { write_file(at, "old"); }, fs::file_type::regular},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directories(at / "inner"); },
       fs::file_type::directory},
  };
  return kinds;
}

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A new file is only ever made: whatever sits at the name fails the write at
// once and is left as it was, and nothing is written through a link.
TEST(WriteNewFile, AnythingAtTheNameFailsTheWriteUntouched) {
  for (const auto& kind : planted_kinds()) {
    TempDir dir;
    const auto target = dir / "report.json";
    write_file(dir / "elsewhere", "outside");
    kind.plant(target, dir / "elsewhere");
    auto written = unless_held_by_fifo(target, [&] { return write_new_file(target, "new"); });
    ASSERT_FALSE(written) << kind.name;
    EXPECT_EQ(written.error().kind, ErrorKind::Io) << kind.name;
    EXPECT_EQ(written.error().detail("path"), target.string()) << kind.name;
    EXPECT_EQ(fs::symlink_status(target).type(), kind.type) << kind.name;
    EXPECT_EQ(read_file(dir / "elsewhere"), "outside") << kind.name;
  }
  TempDir dir;
  ASSERT_TRUE(write_new_file(dir / "fresh.json", "new"));
  EXPECT_EQ(read_file(dir / "fresh.json"), "new");
}

// A replacing write renames a new file over the name: a FIFO, a link or a
// file there gives way without being opened; a folder does not, and then no
// temporary is left either.
TEST(AtomicWrite, ReplacesWhatSitsAtTheNameWithoutOpeningIt) {
  for (const auto& kind : planted_kinds()) {
    TempDir dir;
    const auto target = dir / "install-id";
    write_file(dir / "elsewhere", "outside");
    kind.plant(target, dir / "elsewhere");
    auto written = unless_held_by_fifo(target, [&] { return atomic_write(target, "new"); });
    if (kind.type == fs::file_type::directory) {
      ASSERT_FALSE(written) << kind.name;
      EXPECT_EQ(written.error().kind, ErrorKind::Io) << kind.name;
      EXPECT_TRUE(fs::is_directory(target / "inner")) << kind.name;
    } else {
      ASSERT_TRUE(written) << kind.name << ": " << written.error().message;
      EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular) << kind.name;
      EXPECT_EQ(read_file(target), "new") << kind.name;
    }
    EXPECT_EQ(read_file(dir / "elsewhere"), "outside") << kind.name;
    EXPECT_EQ(entries(dir.path()), 2u) << kind.name << ": no temporary left";
  }
}

}  // namespace
}  // namespace orv
