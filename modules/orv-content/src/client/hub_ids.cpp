/*
 * Checks catalogue ids, turns them into URL paths and checks file names the catalogue supplies.
 * The id check and the path builder work on the same separators, so an id that passes the check
 * comes out of the path builder unchanged.
 */
#include <algorithm>

#include "orv/content/hub_query.h"
#include "orv/net/safe_path.h"

namespace orv::content {

namespace {

bool prefix_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool rest_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '/';
}

// The split is at the first ':'. rest_char excludes ':', so the rest can hold no other colon. For
// example, "mod:a/b" passes, while "mod:a//b", "mod:/a", "mod:../x" and "Mod:a" fail.
bool id_ok(std::string_view id) {
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view prefix = id.substr(0, colon), rest = id.substr(colon + 1);
  if (prefix.empty() || prefix.size() > 40 || !std::ranges::all_of(prefix, prefix_char)) return false;
  if (rest.empty() || rest.size() > 200 || !std::ranges::all_of(rest, rest_char)) return false;
  return !rest.contains("..") && !rest.starts_with('/') && !rest.ends_with('/') && !rest.contains("//");
}

}  // namespace

Status validate_hub_id(std::string_view id) {
  if (id_ok(id)) return {};
  return fail(with_reason(with_detail(error_new(ErrorKind::Other, "bad Orvanta id"), "id", id), "badHubId"));
}

std::string hub_id_path(std::string_view id) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    // Each piece between separators is encoded and the separator itself is copied as is. For
    // example, "a b:c" gives "a%20b:c", and an empty id gives an empty string.
    const auto sep = id.find_first_of("/:", start);
    out += hub_percent_encode(id.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (sep == std::string_view::npos) return out;
    out += id[sep];
    start = sep + 1;
  }
}

Result<std::string> check_file_name(std::string_view name) {
  auto normalized = safe_relative_path(name);
  if (!normalized) return fail(std::move(normalized.error()));
  // After normalisation, an empty result or one that still holds a '/' means the name was not a
  // single component. For example, "dir/pack.zip" fails here with the original name as detail.
  if (normalized->empty() || normalized->contains('/'))
    return fail(with_detail(error_new(ErrorKind::UnsafePath, "file name has a folder"), "name", name));
  return normalized;
}

}  // namespace orv::content
