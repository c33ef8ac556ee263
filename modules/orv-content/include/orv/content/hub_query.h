// What the catalogue is asked: the general search's query string, item ids
// and their URL paths, and the check on file names the catalogue supplies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/net/error.h"

namespace orv::content {

// A general catalogue search; members in the order their parts appear in
// the query string.
struct SearchQuery {
  std::string q;
  std::vector<std::string> type;
  std::vector<std::string> sub;
  std::optional<std::string> action;
  std::optional<std::string> edition;
  std::optional<std::string> mc;
  std::optional<std::string> loader;
  std::optional<std::string> mc_mode;
  std::optional<std::string> sort;
  bool installable = false;
  bool mc_any = false;
  std::uint32_t page = 0;
  std::uint32_t limit = 0;
};

// The query string without '?': `q` trimmed (left out when blank), lists
// joined with a plain ',', empty values left out, `page` at least 1 and
// `limit` from 1 to 50. Never empty.
std::string search_query_string(const SearchQuery& query);

// Every byte but ASCII letters, digits, '-', '.', '_' and '~' as "%XX" with
// upper-case digits.
std::string hub_percent_encode(std::string_view text);

// An id "prefix:rest": prefix of 1 to 40 lower-case letters, digits or '-';
// rest of 1 to 200 letters, digits, '-', '_', '.' or '/', without "..", "//"
// or a '/' at either end. Otherwise Other "bad Orvanta id" with `id` and
// reason `badHubId`.
Status validate_hub_id(std::string_view id);

// The id as a URL path: each piece between '/' and ':' percent-encoded. For
// an id that passed `validate_hub_id` it equals the id.
std::string hub_id_path(std::string_view id);

// The safe, normalised form of a file name from the catalogue, which must be
// a single component: the safe-path error unchanged, or UnsafePath "file name
// has a folder" with `name`.
Result<std::string> check_file_name(std::string_view name);

}  // namespace orv::content
