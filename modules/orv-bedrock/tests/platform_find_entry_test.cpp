/*
 * Checks that `find_entry_nocase` finds a file whose name matches in any letter case and returns
 * the path as it exists on disk. It returns nothing for a name that is only a prefix of an
 * existing name, for a name that is absent, or for a missing folder.
 */
#include <gtest/gtest.h>

#include "orv/bedrock/platform/platform.h"
#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

using orv::testing::TempDir;
using orv::testing::write_file;

TEST(FindEntryNocase, MatchesNamesInAnyCase) {
  TempDir tmp;
  write_file(tmp / "MANIFEST.JSON", "{}");
  write_file(tmp / "level.dat", "");
  const auto& platform = system_platform();
  EXPECT_EQ(platform.find_entry_nocase(tmp.path(), "manifest.json"), tmp / "MANIFEST.JSON");
  EXPECT_EQ(platform.find_entry_nocase(tmp.path(), "level.dat"), tmp / "level.dat");
  EXPECT_EQ(platform.find_entry_nocase(tmp.path(), "Level.DAT"), tmp / "level.dat");
  EXPECT_FALSE(platform.find_entry_nocase(tmp.path(), "levelname.txt"));
  // "manifest.jso" is a prefix of an existing name, so a match must cover the whole name.
  EXPECT_FALSE(platform.find_entry_nocase(tmp.path(), "manifest.jso"));
  EXPECT_FALSE(platform.find_entry_nocase(tmp / "missing", "level.dat"));
}

}  // namespace
}  // namespace orv::bedrock
