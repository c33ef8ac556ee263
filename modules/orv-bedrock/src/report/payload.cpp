/*
 * Builds the error report sent to the report service and turns it into JSON. `build_report`
 * redacts the user's text, cuts it to the signature limit and fills the fixed platform fields. It
 * also maps the kind to a known one and keeps the game version only if it looks like one. The
 * record lists which keys a report must carry, and writing drops the optional keys that are
 * absent. `report_base_url` picks the service address from the environment or the built-in one.
 */
#include <algorithm>

#include "orv/bedrock/report.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// Only `os_version`, `mc` and `signature` may be missing when a payload is read; every other key
// is required.
const json::Record<Payload>& payload_record() {
  static const json::Record<Payload> record{
      "Payload",
      {json::field("schema", &Payload::schema, json::required),
       json::field("app_version", &Payload::app_version, json::required),
       json::field("os", &Payload::os, json::required),
       json::field("os_version", &Payload::os_version, json::optional),
       json::field("arch", &Payload::arch, json::required),
       json::field("channel", &Payload::channel, json::required),
       json::field("kind", &Payload::kind, json::required),
       json::field("mc", &Payload::mc, json::optional),
       json::field("signature", &Payload::signature, json::optional),
       json::field("install_id", &Payload::install_id, json::required),
       json::field("consent", &Payload::consent, json::required)}};
  return record;
}

// The built-in report service: scheme and host only.
constexpr std::string_view kBuiltInReportBase = "https://reports.orvanta.net";

// Any kind not listed in `kReportKinds` is sent as "launcher_error", so the service only ever sees
// known kinds.
std::string resolved_kind(std::string_view kind) {
  for (auto known : kReportKinds)
    if (kind == known) return std::string(kind);
  return "launcher_error";
}

// Accepts 1 to 32 characters drawn only from ASCII letters, digits, dot, dash, underscore and
// space. For example "1.21.50" passes, while an empty string or one with a slash leaves `mc`
// unset.
bool usable_game_version(std::string_view version) {
  if (version.empty() || version.size() > 32) return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ' ';
  });
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
void cut_to_boundary(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace

Payload build_report(const Platform& platform, std::string_view kind, std::string_view text,
                     std::string_view app_version, const std::optional<std::string>& game_version,
                     std::string_view install_id) {
  // Redaction runs before the cut, so the byte limit applies to the text that is actually sent.
  std::string signature = redact(text, platform.home_folder(), platform.user_name());
  cut_to_boundary(signature, kMaxSignatureBytes);
  Payload payload;
  payload.schema = 1;
  payload.app_version = std::string(app_version);
  payload.os = "windows";
  payload.arch = "x64";
  payload.channel = "beta";
  payload.kind = resolved_kind(kind);
  if (game_version && usable_game_version(*game_version)) payload.mc = *game_version;
  // Checked after the cut. An empty or all-whitespace signature becomes, for example,
  // "launcher_error (no details)", so a report never goes out without a signature.
  if (orv::text::trim(signature).empty()) signature = payload.kind + " (no details)";
  payload.signature = std::move(signature);
  payload.install_id = std::string(install_id);
  payload.consent = "once";
  return payload;
}

std::string report_base_url(const Platform& platform) {
  // The override is used only when it is valid UTF-8; otherwise the built-in address applies.
  auto configured = platform.env("ORVB_REPORT_URL");
  std::string base = configured && orv::text::is_valid_utf8(*configured)
                         ? *configured
                         : std::string(kBuiltInReportBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace orv::bedrock

namespace orv::json {

Read<bedrock::Payload> Value<bedrock::Payload>::read(const Node& n) {
  return read_record(bedrock::payload_record(), n);
}

// Absent optionals are left out rather than written as null.
Ordered Value<bedrock::Payload>::write(const bedrock::Payload& v) {
  Ordered out = write_record(bedrock::payload_record(), v);
  // These are exactly the record's three optional fields.
  for (const char* key : {"os_version", "mc", "signature"})
    if (out[key].is_null()) out.erase(key);
  return out;
}

}  // namespace orv::json
