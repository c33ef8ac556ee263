// Linux implementation of the case-insensitive name lookup: the folder is
// listed and compared, since the file system itself matches case exactly.
#include <dirent.h>
#include <sys/stat.h>

#include "orv/bedrock/platform/platform.h"
#include "orv/net/text.h"

namespace orv::bedrock {

std::optional<std::filesystem::path> Platform::find_entry_nocase(const std::filesystem::path& folder,
                                                                 std::string_view name) const {
  auto exact = folder / std::string(name);
  struct stat st{};
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::filesystem::path> found;
  while (const dirent* e = ::readdir(dir)) {
    if (text::iequals_ascii(e->d_name, name)) {
      found = folder / e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace orv::bedrock
