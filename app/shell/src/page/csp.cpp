// The page's content-security policy.
#include "orv/shell/csp.h"

#include "orv/shell/app_config.h"

namespace orv::shell {

std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::span<const std::string_view> inline_hashes) {
  std::string script_src = "script-src 'self'";
  for (auto hashes : {script_hashes, inline_hashes})
    for (auto hash : hashes) (script_src += ' ') += hash;
  const std::string directives[] = {
      "default-src 'self'",
      script_src,
      // Pictures: own files, data URLs, HTTPS thumbnails and pack/world icons.
      "img-src 'self' data: https: " + std::string(kFileScheme) + ":",
      "style-src 'self'",
      "font-src 'self'",
      // The message-handler bridge needs no web origin: only its nominal scheme.
      "connect-src " + std::string(kBridgeScheme) + ":",
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
      "frame-src 'none'",
      "frame-ancestors 'none'",
  };
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

}  // namespace orv::shell
