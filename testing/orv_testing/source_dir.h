// The folder of a test's source file, for the files committed beside it.
#pragma once

#include <filesystem>
#include <system_error>

namespace orv::testing {

// The folder of the source file whose __FILE__ is `file`. A shared compiler
// cache spells that path relative to the folder the compiler ran in, which
// is the test program's own folder or one above it, while tests run
// elsewhere: the nearest of those folders that holds the file is taken.
inline std::filesystem::path source_dir(const char* file) {
  const std::filesystem::path source(file);
  if (source.is_absolute()) return source.parent_path();
  std::error_code ec;
  auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  for (; !ec && !dir.empty(); dir = dir.parent_path()) {
    if (std::filesystem::exists(dir / source, ec)) return (dir / source).parent_path();
    if (dir == dir.root_path()) break;
  }
  return source.parent_path();
}

}  // namespace orv::testing
