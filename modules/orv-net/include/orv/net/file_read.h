// Reading a file into memory, always under a cap: any file the program reads
// whole can be replaced by one of any size (a sparse file of 100 GiB costs its
// maker nothing), so each kind of file says how much of it is worth holding.
//
// Opening never blocks: a FIFO in a file's place fails (or reads as empty)
// instead of waiting for a writer. A missing file is NotFound, any other
// failure to open or read is Io; both carry the detail `path`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "orv/net/error.h"

namespace orv {

// The whole of a file that holds at most `cap` bytes. A larger one is refused
// without being read, as Unsupported "file too large (N bytes)" with the
// details `path`, `limit` (the cap) and `reason` "fileTooLarge"; a file that
// does not state its size (a device, say) is refused once `cap` + 1 bytes
// have come, and its message then says "more than <cap> bytes".
Result<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t cap);

// The first `cap` bytes of a file, all of a smaller one; a larger file is not
// an error.
Result<std::string> read_file_head(const std::filesystem::path& path, std::uint64_t cap);
// The same for a file the caller has opened (and still owns), read from its
// current position; `path` only names it in errors.
Result<std::string> read_open_file_head(int fd, const std::filesystem::path& path, std::uint64_t cap);

// The last `cap` bytes of a regular file, all of a smaller one; `cut` tells
// that bytes before them were left out. A file that cannot seek (a device or
// a FIFO) gives its first `cap` bytes instead.
struct FileTail {
  std::string bytes;
  bool cut = false;
};
Result<FileTail> read_file_tail(const std::filesystem::path& path, std::uint64_t cap);

}  // namespace orv
