// The maker's addresses this build talks to, and the test on web pages the
// application may open in the user's browser.
#pragma once

#include <string_view>

namespace orv::content {

// The maker's web-site domain: the one place it is written down.
inline constexpr std::string_view kMakerDomain = "orvanta.net";

// The catalogue this build talks to when `ORV_HUB_URL` is not set.
inline constexpr std::string_view kBuiltInHubBase = "https://hub.orvanta.net/hub/v1";

// True only for an "https://" page on the maker's domain or one of its
// subdomains, 8 to 2048 bytes long, without white space, control characters,
// quotes, '<', '>' or backslashes, and with neither user information nor a
// port in its authority. Never fails.
bool is_allowed_page_url(std::string_view url);

}  // namespace orv::content
