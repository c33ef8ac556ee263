/*
 * Checks the policy string exactly with no hashes, with file hashes only, and with file plus
 * inline hashes, then checks that the policy without hashes carries no web origin, wildcard or
 * unsafe keyword.
 */
#include "orv/shell/csp.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orv::shell {
namespace {

TEST(ContentSecurityPolicyTest, ElevenDirectivesWithTheHashesInScriptSrc) {
  const std::string_view files[] = {"'sha256-AAA='", "'sha256-BBB='"};
  const std::string_view inline_scripts[] = {"'sha256-CCC='"};
  struct Case {
    std::span<const std::string_view> files, inline_hashes;
    std::string script_src;
  } cases[] = {
      {{}, {}, "script-src 'self'"},
      {files, {}, "script-src 'self' 'sha256-AAA=' 'sha256-BBB='"},
      {files, inline_scripts, "script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-CCC='"},
  };
  // The hashes must appear file ones first, then inline ones, each after a single space, and every
  // other directive must stay fixed in text and order.
  for (const auto& c : cases) {
    EXPECT_EQ(content_security_policy(c.files, c.inline_hashes),
              "default-src 'self'; " + c.script_src +
                  "; img-src 'self' data: https: orvb-file:; style-src 'self'; font-src 'self'; "
                  "connect-src orvb-ipc:; object-src 'none'; base-uri 'none'; form-action 'none'; "
                  "frame-src 'none'; frame-ancestors 'none'");
  }
}

TEST(ContentSecurityPolicyTest, NoWebOriginAndNoInlineAllowances) {
  const std::string policy = content_security_policy({}, {});
  // Leaving out "*" also rules out any wildcard source in any directive.
  for (const char* absent : {"http:", "localhost", "127.0.0.1", "'unsafe-inline'", "'unsafe-eval'", "*"})
    EXPECT_EQ(policy.find(absent), std::string::npos) << absent;
}

}  // namespace
}  // namespace orv::shell
