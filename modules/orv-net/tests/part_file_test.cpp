#include "part_file.h"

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

// A download's part is opened by name for every attempt and segment. What
// was put in its place meanwhile fails the open at once: a FIFO does not
// hold it until a reader comes, and a link is not written through.
TEST(PartFile, WhatWasPutInThePartsPlaceIsNotOpened) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& at, const fs::path& elsewhere);
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link to a file", [](const fs::path& at, const fs::path& to) { fs::create_symlink(to, at); }},
  };
  for (const auto& c : cases) {
    for (bool create : {true, false}) {
      const std::string name = std::string(c.name) + (create ? ", created" : ", reopened");
      TempDir dir;
      const auto part = dir / "pack.mcpack.0123456789abcdef.part";
      write_file(dir / "elsewhere", "outside");
      c.plant(part, dir / "elsewhere");
      auto opened = unless_held_by_fifo(part, [&] {
        auto file = create ? PartFile::create(part) : PartFile::open_existing(part);
        if (file) (void)file->append(std::string("downloaded"));
        return file.has_value();
      });
      EXPECT_FALSE(opened) << name;
      EXPECT_EQ(read_file(dir / "elsewhere"), "outside") << name;
    }
  }
}

}  // namespace
}  // namespace orv
