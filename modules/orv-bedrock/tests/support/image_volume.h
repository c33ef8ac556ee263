// A real volume of its own for the tests that need one: an image file made
// afresh and mounted in a fresh folder, and mounted again under another
// device number, as a reboot mounts btrfs, FUSE volumes and USB drives.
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
    Btrfs,  // through a loop device: a birth time and a generation for each folder
    Ntfs,   // through ntfs-3g, as many Linux machines mount a Windows drive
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
    Same,   // the one it had, as when nothing else was mounted meanwhile
    Other,  // another, as at a reboot that mounts the drives in another order
  };
  // Unmounts the volume and mounts it again under the number asked for
  // (for another, numbers freed meanwhile are taken by small volumes of no
  // use, mounted for the while). False when that could not be done.
  bool mount_again(Number number = Number::Other);

  // The kind's name, as test names and skips give it.
  static std::string name(Kind kind) { return kind == Kind::Btrfs ? "btrfs" : "ntfs"; }

 private:
  explicit ImageVolume(Kind kind) : kind_(kind) {}
  bool attach() const;

  Kind kind_;
  // The lock of the machine's test volumes, held while this one lives.
  int lock_ = -1;
  orv::testing::TempDir dir_;
  bool mounted_ = false;
};

}  // namespace orv::bedrock::profiles_test
