// Semantic versions (MAJOR.MINOR.PATCH[-pre][+build]) and their precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::app {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  // Build metadata is checked for form and then dropped: it has no precedence.
};

// Nothing unless the text is a SemVer 2.0 version exactly (no "v", no blanks,
// no leading zeros in numbers).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers compare numerically; a pre-release is below its
// release; identifiers compare numerically when both are numbers, numbers
// below text, text in ASCII order; a longer list wins a tie.
std::strong_ordering semver_compare(const SemVer& a, const SemVer& b);

}  // namespace orv::app
