/*
 * Checks free-space reporting on a real temporary folder, and the home folder and user name with a
 * fake environment, then none, then values that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <map>

#include "orv/bedrock/platform/platform.h"
#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

// Answers env from the map alone, so a name not in it reads as unset.
struct EnvPlatform : Platform {
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
};

TEST(PlatformDisk, FreeBytesOfAnExistingFolderOnly) {
  orv::testing::TempDir dir;
  auto free = system_platform().free_disk_bytes(dir.path());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(system_platform().free_disk_bytes(dir / "missing"));
}

TEST(PlatformUser, EnvironmentFirstThenAccountDatabase) {
  EnvPlatform platform;
  platform.vars = {{"HOME", "/home/ann"}, {"USER", "ann"}};
  EXPECT_EQ(platform.home_folder(), "/home/ann");
  EXPECT_EQ(platform.user_name(), "ann");

  // With nothing set, both answers must still come from elsewhere, non-empty.
  platform.vars.clear();
  auto home = platform.home_folder();
  auto user = platform.user_name();
  ASSERT_TRUE(home);
  ASSERT_TRUE(user);
  EXPECT_FALSE(home->empty());
  EXPECT_FALSE(user->empty());

  // Text that is not UTF-8 is not taken from the environment.
  platform.vars = {{"HOME", "/home/\xFF"}, {"USER", "\xFF"}};
  // The answers match those for an empty environment: bad bytes count as unset.
  EXPECT_EQ(platform.home_folder(), home);
  EXPECT_EQ(platform.user_name(), user);
}

}  // namespace
}  // namespace orv::bedrock
