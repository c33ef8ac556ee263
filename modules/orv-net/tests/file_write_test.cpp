#include "orv/net/file_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "orv_testing/planted.h"
#include "orv_testing/temp_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using orv::testing::kElsewhereText;
using orv::testing::planted_kinds;
using orv::testing::read_file;
using orv::testing::TempDir;
using orv::testing::unless_held_by_fifo;

// A new file is only ever made: whatever sits at the name fails the write at
// once and is left as it was, and nothing is written through a link.
TEST(WriteNewFile, AnythingAtTheNameFailsTheWriteUntouched) {
  for (const auto& kind : planted_kinds()) {
    TempDir dir;
    const auto target = dir / "report.json";
    plant_at(kind, target, dir.path());
    auto written = unless_held_by_fifo(target, [&] { return write_new_file(target, "new"); });
    ASSERT_FALSE(written) << kind.name;
    EXPECT_EQ(written.error().kind, ErrorKind::Io) << kind.name;
    EXPECT_EQ(written.error().detail("path"), target.string()) << kind.name;
    EXPECT_EQ(fs::symlink_status(target).type(), kind.type) << kind.name;
    EXPECT_EQ(read_file(dir / "elsewhere"), kElsewhereText) << kind.name;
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
    plant_at(kind, target, dir.path());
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
    EXPECT_EQ(read_file(dir / "elsewhere"), kElsewhereText) << kind.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << kind.name
                                                                                               << ": no temporary left";
  }
}

}  // namespace
}  // namespace orv
