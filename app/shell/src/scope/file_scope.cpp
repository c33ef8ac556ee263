// The local-file scope: real paths compared by whole components.
#include "orv/shell/file_scope.h"

#include <system_error>

#include "orv/shell/app_config.h"
#include "orv/shell/page_table.h"

namespace orv::shell {

namespace fs = std::filesystem;

namespace {

// Whether `inner` has every component of `outer` and at least one more.
bool strictly_below(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return i != inner.end();
}

}  // namespace

std::optional<fs::path> scoped_file(std::string_view requested, std::span<const fs::path> roots) {
  if (requested.empty() || requested.front() != '/' || requested.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::error_code ec;
  // Every link and every ".." is resolved before the comparison, so neither a
  // link out of the folder nor a climb out of it passes.
  const fs::path real = fs::canonical(fs::path(requested), ec);
  if (ec || !fs::is_regular_file(real, ec) || ec) return std::nullopt;
  for (const auto& root : roots) {
    if (root.empty()) continue;
    const fs::path real_root = fs::canonical(root, ec);
    if (ec) continue;
    if (strictly_below(real_root, real)) return real;
  }
  return std::nullopt;
}

std::optional<std::string> file_url_path(std::string_view url) {
  const std::string prefix = std::string(kFileScheme) + "://localhost/";
  if (!url.starts_with(prefix)) return std::nullopt;
  url.remove_prefix(prefix.size());
  url = url.substr(0, url.find_first_of("?#"));
  if (url.empty()) return std::nullopt;
  return percent_decode(url);
}

}  // namespace orv::shell
