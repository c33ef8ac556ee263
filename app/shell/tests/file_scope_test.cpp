/*
 * Builds a temporary tree with two scoped folders, a look-alike sibling, files outside and links
 * in and out, checks that scoped_file resolves only regular files strictly below a root, and
 * checks that file_url_path decodes once.
 */
#include "orv/shell/file_scope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "orv_testing/temp_dir.h"

namespace orv::shell {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first; the file's content does not matter.
void write(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "png";
}

// $DATA with the two scoped folders, a look-alike sibling, a file outside and
// links both ways.
class FileScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    release_ = dir_ / "Roaming" / "Minecraft Bedrock";
    // The preview folder's name has the release name as a prefix, so matching depends on comparing
    // whole path components.
    preview_ = dir_ / "Roaming" / "Minecraft Bedrock Preview";
    write(release_ / "Users/Shared/games/com.mojang/resource_packs/p/pack_icon.png");
    write(release_ / "world icon #1.jpeg");
    write(preview_ / "icon.png");
    // This sibling also shares the release folder's name as a prefix, so only a whole-component
    // comparison refuses it.
    write(dir_ / "Roaming" / "Minecraft BedrockX" / "icon.png");
    write(dir_ / "Roaming" / "secret.png");
    write(dir_ / "elsewhere" / "inside-target.png");
    fs::create_directories(release_ / "folder");
    fs::create_symlink(dir_ / "Roaming" / "secret.png", release_ / "link-out.png");
    // The target is never created, so canonical fails on this link.
    fs::create_symlink(release_ / "icon-target.png", release_ / "dangling.png");
    fs::create_symlink(release_ / "world icon #1.jpeg", dir_ / "Roaming" / "link-in.png");
    // A folder link inside the root whose target is outside, so files reached through it resolve
    // to an outside path.
    fs::create_symlink(dir_ / "elsewhere", release_ / "linked-folder");
    roots_ = {release_, preview_};
  }

  orv::testing::TempDir dir_;
  fs::path release_, preview_;
  std::vector<fs::path> roots_;
};

TEST_F(FileScopeTest, ServesRegularFilesStrictlyInside) {
  for (fs::path path : {release_ / "Users/Shared/games/com.mojang/resource_packs/p/pack_icon.png",
                        release_ / "world icon #1.jpeg", preview_ / "icon.png",
                        release_ / "folder" / ".." / "world icon #1.jpeg",  // ".." that stays inside
                        dir_ / "Roaming" / "link-in.png"}) {              // a link into the folder
    auto real = scoped_file(path.string(), roots_);
    ASSERT_TRUE(real) << path;
    // The result is the fully resolved path, not the path that was asked for.
    EXPECT_EQ(*real, fs::canonical(path));
  }
}

TEST_F(FileScopeTest, RefusesEverythingElse) {
  const std::string r = release_.string();
  const std::string cases[] = {
      r + "/../secret.png",                                       // a climb out
      r + "/Users/../../secret.png",
      r + "/link-out.png",                                        // a link out
      r + "/linked-folder/inside-target.png",                     // through a linked folder
      r + "/dangling.png",                                        // a link to nothing
      (dir_ / "Roaming" / "Minecraft BedrockX" / "icon.png").string(),  // the look-alike sibling
      (dir_ / "Roaming" / "secret.png").string(),                 // $DATA itself
      r,                                                          // the folder itself
      r + "/folder",                                              // a folder
      r + "/missing.png",
      "Minecraft Bedrock/icon.png",                               // relative
      "",
      r + std::string("/a\0b", 4),                                // a NUL byte
  };
  // The folder itself is refused because a match must be strictly below a root and must be a
  // regular file.
  for (const auto& path : cases) EXPECT_FALSE(scoped_file(path, roots_)) << path;
}

TEST_F(FileScopeTest, EmptyOrMissingRootsServeNothing) {
  const std::string inside = (release_ / "world icon #1.jpeg").string();
  EXPECT_FALSE(scoped_file(inside, {}));
  const std::vector<fs::path> odd = {fs::path(), dir_ / "no-such-folder", fs::path("/")};
  // first(2) passes only the empty path and the missing folder, leaving out "/", which would
  // contain every file.
  EXPECT_FALSE(scoped_file(inside, std::span(odd).first(2)));
}

TEST(FileUrlPathTest, DecodesThePathOnce) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"orvb-file://localhost/%2Fhome%2Fu%2FMinecraft%20Bedrock%2Fi.png", "/home/u/Minecraft Bedrock/i.png"},
      {"orvb-file://localhost/%2Fa%2F..%2Fb.png", "/a/../b.png"},
      {"orvb-file://localhost/%2Fa%2F%252E%252E%2Fb.png", "/a/%2E%2E/b.png"},  // encoded dots stay text
      {"orvb-file://localhost/%2Fa.png?x=1#f", "/a.png"},
      {"orvb-file://localhost/", std::nullopt},
      {"orvb-file://evil/%2Fa.png", std::nullopt},
      {"orvb://app/%2Fa.png", std::nullopt},
  };
  // The query and fragment are cut before decoding. Only the "localhost" host of the file scheme
  // is accepted, and an empty path gives nullopt.
  for (const auto& c : cases) EXPECT_EQ(file_url_path(c.url), c.path) << c.url;
}

}  // namespace
}  // namespace orv::shell
