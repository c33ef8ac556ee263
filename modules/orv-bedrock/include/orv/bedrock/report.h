// Problem reports: the record sent to the maker's report service, the
// scrubbing of personal data from its text, the per-installation id and the
// service's base URL. No network traffic happens here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orv/bedrock/platform/platform.h"
#include "orv/net/json_record.h"

namespace orv::bedrock {

// One problem report. Absent optionals are left out of its JSON forms.
struct Payload {
  std::uint32_t schema = 1;
  std::string app_version;
  std::string os;
  std::optional<std::string> os_version;
  std::string arch;
  std::string channel;
  std::string kind;
  std::optional<std::string> mc;
  std::optional<std::string> signature;
  std::string install_id;
  std::string consent;

  bool operator==(const Payload&) const = default;
};

// The four report kinds; anything else is filed as "launcher_error".
inline constexpr std::string_view kReportKinds[] = {"launcher_error", "install_fail", "update_fail",
                                                    "import_fail"};
// Longest redacted text kept in a report, in bytes.
inline constexpr std::size_t kMaxSignatureBytes = 8000;

// Per-installation id: 32 lower-case hexadecimal digits in `<folder>/install-id`.
// Read, or made from the system's secure random source and stored when the
// file is missing or unusable. Stored by replacing the file, never by opening
// it: a FIFO or a link there cannot hold the call up or take the id
// elsewhere. Never fails: an id that cannot be stored (a folder at the name)
// is still returned. Calls are serialised within the process.
std::string load_or_create_install_id(const std::filesystem::path& folder);

// The report for `text` scrubbed with the user's home folder and name as the
// platform gives them. Never fails.
Payload build_report(const Platform& platform, std::string_view kind, std::string_view text,
                     std::string_view app_version, const std::optional<std::string>& game_version,
                     std::string_view install_id);

// Replaces the home folder ("<home>"), the user name ("<user>"), e-mail
// addresses ("<email>"), IPv4 and IPv6 addresses ("<ip>"), secret-like tokens
// and JSON Web Tokens ("<secret>"). Invalid UTF-8 is replaced first.
std::string redact(std::string_view text, const std::optional<std::string>& home,
                   const std::optional<std::string>& user);

// One token of `redact`, with its e-mail, IPv4, secret or web token core replaced.
std::string redact_token(std::string_view token);

// Every occurrence of `needle` in any letter case replaced by `placeholder`;
// the rest of the text keeps its case.
std::string replace_ignore_case(std::string_view text, std::string_view needle,
                                std::string_view placeholder);

// ORVB_REPORT_URL or the built-in base, without trailing "/".
std::string report_base_url(const Platform& platform);

}  // namespace orv::bedrock

namespace orv::json {

template <>
struct Value<bedrock::Payload> {
  static Read<bedrock::Payload> read(const Node& n);
  static Ordered write(const bedrock::Payload& v);
};

}  // namespace orv::json
