// The Windows drive prefix of a path, for the same-drive test of a switch.
#include <cctype>

#include "orv/bedrock/profiles.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Length of the component starting at `from`, up to a separator.
std::size_t component_end(std::string_view s, std::size_t from, bool verbatim) {
  auto i = from;
  while (i < s.size() && !(verbatim ? s[i] == '\\' : is_sep(s[i]))) ++i;
  return i;
}

bool is_drive(std::string_view s, std::size_t at) {
  return s.size() >= at + 2 && std::isalpha(static_cast<unsigned char>(s[at])) && s[at + 1] == ':';
}

// The prefix's length in `s`, or 0 when the path has none.
std::size_t prefix_length(std::string_view s) {
  if (s.starts_with("\\\\?\\")) {  // verbatim: only backslashes separate
    if (s.substr(4, 4) == "UNC\\") {
      auto server = component_end(s, 8, true);
      return server < s.size() ? component_end(s, server + 1, true) : server;
    }
    if (is_drive(s, 4)) return 6;
    return component_end(s, 4, true);
  }
  if (s.starts_with("\\\\.\\")) return component_end(s, 4, false);  // device namespace
  if (s.size() > 2 && is_sep(s[0]) && is_sep(s[1]) && !is_sep(s[2])) {  // \\server\share
    auto server = component_end(s, 2, false);
    if (server >= s.size()) return 0;
    return component_end(s, server + 1, false);
  }
  if (is_drive(s, 0)) return 2;
  return 0;
}

}  // namespace

std::string drive_prefix(const fs::path& path) {
  auto s = text::path_text(path);
  auto n = prefix_length(s);
  if (n == 0) return "/";
  return text::ascii_upper(std::string_view(s).substr(0, n));
}

}  // namespace orv::bedrock
