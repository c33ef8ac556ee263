#include "part_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// A download's part is opened by name for every attempt and segment. What
// was put in its place meanwhile fails the open at once, unless it is a plain
// file: a FIFO does not hold it until a reader comes, and no link is written
// through.
TEST(PartFile, OnlyAPlainFileInThePartsPlaceIsOpened) {
  for (const auto& kind : planted_kinds()) {
    for (bool create : {true, false}) {
      const std::string name = std::string(kind.name) + (create ? ", created" : ", reopened");
      TempDir dir;
      const auto part = dir / "pack.mcpack.0123456789abcdef.part";
      plant_at(kind, part, dir.path());
      auto opened = unless_held_by_fifo(part, [&] {
        auto file = create ? PartFile::create(part) : PartFile::open_existing(part);
        if (file) (void)file->append(std::string("downloaded"));
        return file.has_value();
      });
      EXPECT_EQ(opened, kind.type == fs::file_type::regular) << name;
      EXPECT_EQ(read_file(dir / "elsewhere"), kElsewhereText) << name;
    }
  }
}

}  // namespace
}  // namespace orv
