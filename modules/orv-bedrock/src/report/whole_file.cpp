#include "report/whole_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace orv::bedrock {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return std::nullopt;
  // Read in one piece when the size is known; growing a large buffer step by
  // step costs more than the read.
  struct stat info {};
  std::size_t expected = 0;
  if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    expected = static_cast<std::size_t>(info.st_size);
  std::string content;
  std::size_t filled = 0;
  content.resize_and_overwrite(expected, [&](char* buffer, std::size_t size) {
    filled = std::fread(buffer, 1, size, file.get());
    return filled;
  });
  if (filled == expected) {
    // The file may have grown since; take the rest as well.
    char chunk[16384];
    for (;;) {
      std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
      content.append(chunk, got);
      if (got < sizeof chunk) break;
    }
  }
  if (std::ferror(file.get())) return std::nullopt;
  return content;
}

}  // namespace orv::bedrock
