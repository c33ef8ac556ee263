// A real volume of its own for the tests that need one: an image file made
// afresh and mounted in a fresh folder, and mounted again under another
// device number, as a reboot mounts btrfs, FUSE volumes and USB drives, or
// under the one it had before, as a restart that mounts them in the same
// order.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "orv_testing/temp_dir.h"

namespace orv::bedrock::profiles_test {

namespace fs = std::filesystem;

class ImageVolume {
 public:
  enum class Kind {
    Btrfs,     // through a loop device: a birth time and a generation for each folder
    Ntfs,      // through ntfs-3g, as many Linux machines mount a Windows drive
    Ext4Fuse,  // ext4 through fuse2fs: neither a birth time nor a generation, as many
               // FUSE volumes and network home folders
  };

  // None where this machine cannot make or mount one (the tools missing, no
  // loop device or FUSE, no right to mount). Volumes of all test processes
  // are had one at a time: a mount of another test could take the device
  // number this one is to get again.
  static std::unique_ptr<ImageVolume> mount(Kind kind);
  ~ImageVolume();
  ImageVolume(const ImageVolume&) = delete;
  ImageVolume& operator=(const ImageVolume&) = delete;

  // The folder the volume is mounted at.
  fs::path root() const { return dir_ / "mounted"; }
  // The device number the volume has at this mount.
  dev_t device() const;
  // Which device number a mount again gives the volume.
  enum class Number {
    Same,    // the one it had, as when nothing else was mounted meanwhile
    Other,   // another, as at a reboot that mounts the drives in another order
    Before,  // the one it had before it was last mounted again, as at a restart
             // that mounts the drives in the order they were mounted then
  };
  // Unmounts the volume and mounts it again under the number asked for
  // (numbers free below it, or the one it had, are taken meanwhile by small
  // volumes of no use, mounted for the while). False when that could not be
  // done.
  bool mount_again(Number number = Number::Other);

  // The kind's name, as test names and skips give it.
  static std::string name(Kind kind);

 private:
  explicit ImageVolume(Kind kind) : kind_(kind) {}
  // Mounts the image at `root()`; true once it is mounted there.
  bool attach();
  // Unmounts it; true once it is unmounted, its FUSE program (where one
  // serves it) ended with every write in the image.
  bool detach();

  Kind kind_;
  // The lock of the machine's test volumes, held while this one lives.
  int lock_ = -1;
  orv::testing::TempDir dir_;
  bool mounted_ = false;
  // The number it had before it was last mounted again.
  dev_t before_ = 0;
  // The program serving a FUSE volume, run in the foreground so that an
  // unmount can wait for it to end; -1 when none.
  pid_t server_ = -1;
};

}  // namespace orv::bedrock::profiles_test
