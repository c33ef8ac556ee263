// What tells one folder from another whatever its name, as the platform's
// file system reports it.
#pragma once

#include <cstdint>
#include <optional>

namespace orv::bedrock {

// When a folder was made, as the file system keeps it.
struct BirthTime {
  std::int64_t sec = 0;
  std::uint32_t nsec = 0;
  bool operator==(const BirthTime&) const = default;
};

// What tells a folder from one made later on its freed inode: its birth
// time (on NTFS through ntfs-3g, NTFS's creation time), and the generation
// number some file systems give each new inode. Each is absent where the
// file system keeps none (many FUSE volumes keep neither). With the inode,
// either one names the folder on whatever device number its volume gets
// at a mount.
struct FolderMarks {
  std::optional<BirthTime> birth;
  std::optional<std::uint32_t> generation;
  bool operator==(const FolderMarks&) const = default;
};

// A folder as the file system knows it whatever its name: a rename keeps it.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Always read by this build (with whichever marks the file system keeps);
  // none in journals of earlier builds, which knew a folder by its device
  // and inode alone.
  std::optional<FolderMarks> marks;
  bool operator==(const FolderIdentity&) const = default;
};

}  // namespace orv::bedrock
