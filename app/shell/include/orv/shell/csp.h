// The content-security policy of the embedded page.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orv::shell {

// The eleven directives joined by "; ", with `script_hashes` (the table's
// script-file hashes, then a document's inline-script hashes) added to
// script-src. Pictures may come from the local-file scheme; the only
// connection the page has is the bridge's nominal scheme.
std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::span<const std::string_view> inline_hashes = {});

}  // namespace orv::shell
