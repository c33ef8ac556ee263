// A walk over the raw central directory, for the one thing libzip hides: it
// shows a NUL byte inside an entry name as a space, and such a name must be
// refused, not unpacked under a different name.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "packages/archive/archive_internal.h"

namespace orv::bedrock {

namespace {

constexpr std::uint32_t kEocdSig = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint32_t kZip64EocdSig = 0x06064b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::size_t kEocdSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EocdSize = 56;
constexpr std::size_t kCentralSize = 46;

// Fields of the ZIP records are little-endian, so the low byte comes first.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

bool read_at(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // pread leaves the file offset alone, so reads at scattered offsets need no seek.
    ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // An error other than an interrupted call, or end of file before `size` bytes, fails the whole
    // read.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads forward through the directory in large blocks.
class Cursor {
 public:
  Cursor(int fd, std::uint64_t start, std::uint64_t end) : fd_(fd), pos_(start), end_(end) {}

  // Copies `size` bytes at the cursor into `out` and advances.
  bool take(std::size_t size, std::string& out) {
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
      // Each refill reads up to 256 KiB of the directory, so many small header reads share one
      // system call.
      if (!fill()) return false;
      std::size_t n = std::min(size - done, buf_.size() - at_);
      std::memcpy(out.data() + done, buf_.data() + at_, n);
      at_ += n;
      done += n;
    }
    return true;
  }
  bool skip(std::uint64_t size) {
    std::uint64_t in_buffer = buf_.size() - at_;
    // A skip inside the buffered bytes just advances; a longer one drops the buffer and moves the
    // file position past the rest.
    if (size <= in_buffer) {
      at_ += static_cast<std::size_t>(size);
      return true;
    }
    pos_ += size - in_buffer;
    buf_.clear();
    at_ = 0;
    // A skip landing past the directory's end fails here, and the next take fails too.
    return pos_ <= end_;
  }

 private:
  bool fill() {
    if (at_ < buf_.size()) return true;
    // Reading stops at the directory's end, so a take that would cross it fails.
    if (pos_ >= end_) return false;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - pos_, 256 * 1024));
    buf_.resize(n);
    if (!read_at(fd_, pos_, buf_.data(), n)) return false;
    pos_ += n;
    at_ = 0;
    return true;
  }

  int fd_;
  std::uint64_t pos_;
  std::uint64_t end_;
  std::vector<unsigned char> buf_;
  std::size_t at_ = 0;
};

struct DirectorySpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The directory lies right before the end record (or the ZIP64 end record),
// whatever offset a prefixed (self-extracting) archive stores.
bool locate_directory(int fd, std::uint64_t file_size, DirectorySpan& span) {
  // The end record is 22 bytes plus at most a 65535-byte comment, so that much of the tail always
  // holds it.
  std::uint64_t tail = std::min<std::uint64_t>(file_size, kEocdSize + 65535);
  std::vector<unsigned char> buf(static_cast<std::size_t>(tail));
  if (!read_at(fd, file_size - tail, buf.data(), buf.size())) return false;
  // Scans backwards from the last position where a whole end record fits; a file shorter than 22
  // bytes yields no candidate.
  for (std::size_t i = buf.size() >= kEocdSize ? buf.size() - kEocdSize + 1 : 0; i-- > 0;) {
    if (le32(&buf[i]) != kEocdSig) continue;
    std::uint64_t eocd = file_size - tail + i;
    // Offset 12 of the end record holds the directory's 32-bit size.
    std::uint64_t cd_size = le32(&buf[i + 12]);
    std::uint64_t cd_end = eocd;
    // A ZIP64 end record is only looked for when it and its locator would fit before the end
    // record, and only right before it.
    if (eocd >= kZip64LocatorSize + kZip64EocdSize) {
      unsigned char loc[kZip64LocatorSize];
      unsigned char z64[kZip64EocdSize];
      std::uint64_t z64_pos = eocd - kZip64LocatorSize - kZip64EocdSize;
      if (read_at(fd, eocd - kZip64LocatorSize, loc, sizeof loc) && le32(loc) == kZip64LocatorSig &&
          read_at(fd, z64_pos, z64, sizeof z64) && le32(z64) == kZip64EocdSig) {
        // The 64-bit size at offset 40 replaces the 32-bit one, and the directory then ends where
        // the ZIP64 record starts.
        cd_size = le64(&z64[40]);
        cd_end = z64_pos;
      }
    }
    // Only the candidate nearest the file's end is tried; a size larger than the space before it
    // refuses the file.
    if (cd_size > cd_end) return false;
    span = {cd_end - cd_size, cd_end};
    return true;
  }
  return false;
}

}  // namespace

Result<std::unordered_map<std::uint64_t, std::string>> names_with_nul(int fd, std::uint64_t expected_entries) {
  auto refused = [] {
    // Every failure gives the same Parse error, so the caller refuses the package rather than
    // trusting libzip's names.
    return fail(error_new(ErrorKind::Parse, "inconsistent central directory"));
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return refused();
  DirectorySpan span;
  if (!locate_directory(fd, static_cast<std::uint64_t>(st.st_size), span)) return refused();

  std::unordered_map<std::uint64_t, std::string> out;
  Cursor cur(fd, span.start, span.end);
  std::string header, name;
  // Exactly `expected_entries` records are walked; a directory holding fewer is refused, and any
  // records past that count are not read.
  for (std::uint64_t i = 0; i < expected_entries; ++i) {
    if (!cur.take(kCentralSize, header)) return refused();
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    if (le32(h) != kCentralSig) return refused();
    // Offset 28 of a central record holds the name's length, and the name follows the 46-byte
    // fixed part.
    if (!cur.take(le16(h + 28), name)) return refused();
    if (name.find('\0') != std::string::npos) out.emplace(i, name);
    // The lengths at offsets 30 and 32 cover the extra field and comment, skipped to reach the
    // next record.
    if (!cur.skip(static_cast<std::uint64_t>(le16(h + 30)) + le16(h + 32))) return refused();
  }
  // An empty map means no entry name holds a NUL.
  return out;
}

}  // namespace orv::bedrock
