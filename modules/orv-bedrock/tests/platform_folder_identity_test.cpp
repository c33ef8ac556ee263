// A folder's identity as the platform reads it on real volumes of each
// kind: the device and inode that stat gives, and the marks the file
// system keeps (a birth time, an inode generation), or none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "orv/bedrock/platform/platform.h"
#include "support/image_volume.h"

namespace orv::bedrock {
namespace {

using profiles_test::ImageVolume;
namespace fs = std::filesystem;

// A FUSE volume answers the request for the generation with more bytes than
// ext4 writes, whether or not it gives one: read into too small a place,
// they overwrote the identity read just before, now and then. Many folders
// made afresh, each read as stat reads it, catch that.
TEST(FolderIdentity, EachVolumeGivesDeviceAndInodeAsStatDoesAndTheMarksItKeeps) {
  struct Case {
    ImageVolume::Kind kind;
    bool birth, generation;
  };
  const Case cases[] = {
      {ImageVolume::Kind::Btrfs, true, true},
      {ImageVolume::Kind::Ntfs, true, false},  // NTFS's creation time, through ntfs-3g
      {ImageVolume::Kind::Ext4Fuse, false, false},
  };
  int looked_at = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(ImageVolume::name(c.kind));
    const auto volume = ImageVolume::mount(c.kind);
    if (!volume) continue;
    ++looked_at;
    for (int n = 0; n < 64; ++n) {
      const auto folder = volume->root() / ("folder-" + std::to_string(n));
      ASSERT_TRUE(fs::create_directory(folder));
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      const auto identity = system_platform().folder_identity(folder);
      ASSERT_TRUE(identity);
      EXPECT_EQ(identity->device, st.st_dev) << folder;
      EXPECT_EQ(identity->inode, st.st_ino) << folder;
      ASSERT_TRUE(identity->marks);
      EXPECT_EQ(identity->marks->birth.has_value(), c.birth) << folder;
      EXPECT_EQ(identity->marks->generation.has_value(), c.generation) << folder;
      if (::testing::Test::HasFailure()) return;
    }
  }
  if (looked_at == 0) GTEST_SKIP() << "this machine cannot mount a volume image";
}

}  // namespace
}  // namespace orv::bedrock
