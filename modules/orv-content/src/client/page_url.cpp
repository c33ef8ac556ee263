#include <algorithm>

#include "orv/content/maker.h"
#include "orv/net/text.h"

namespace orv::content {

namespace {

// Characters that could break out of the argument handed to the system's URL
// handler, or hide what the address really is.
bool forbidden(char32_t cp) {
  return text::is_whitespace(cp) || text::is_control(cp) || cp == U'"' || cp == U'\'' || cp == U'<' || cp == U'>' ||
         cp == U'\\';
}

bool on_maker_domain(std::string_view authority) {
  const std::string host = text::ascii_lower(authority);
  if (host == kMakerDomain) return true;
  if (host.size() < kMakerDomain.size() + 2 || host.front() == '.') return false;
  const std::string_view tail = std::string_view(host).substr(host.size() - kMakerDomain.size() - 1);
  return tail.front() == '.' && tail.substr(1) == kMakerDomain;
}

}  // namespace

bool is_allowed_page_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < 8 || url.size() > 2048 || !url.starts_with(kScheme)) return false;
  // Control bytes are ASCII and decode as themselves, so nothing slips
  // through the decoding of invalid sequences.
  const auto cps = text::decode(url);
  if (std::ranges::any_of(cps, forbidden)) return false;
  const std::string_view rest = url.substr(kScheme.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find_first_of("@:") != std::string_view::npos) return false;
  return on_maker_domain(authority);
}

}  // namespace orv::content
