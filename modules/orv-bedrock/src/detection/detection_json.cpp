// Field tables of the detection records.
#include "orv/bedrock/detection.h"

namespace orv::bedrock {

namespace {

using Engine = std::array<std::uint32_t, 3>;

// Reads the engine as a JSON array of unsigned 32-bit numbers, which must hold exactly three. A
// bad number keeps its own fault, while a wrong length is reported against the whole array.
// Example: [1,21,50] fills engine, while [1,21] fails.
std::expected<void, json::Fault> read_engine(Install& out, const json::Node& n) {
  auto parts = json::read_value<std::vector<std::uint32_t>>(n);
  if (!parts) return std::unexpected(std::move(parts.error()));
  if (parts->size() != 3) return json::value_fault(n, "an array of 3 numbers");
  out.engine = Engine{(*parts)[0], (*parts)[1], (*parts)[2]};
  return {};
}

// Writes the three engine numbers as a plain array, the form that read_engine accepts.
void write_engine(const Install& in, json::Ordered& out) {
  out = json::Ordered::array({in.engine[0], in.engine[1], in.engine[2]});
}

}  // namespace

// The keys match the property names in the PowerShell script, so its ConvertTo-Json output reads
// straight into PsPkg. Only Name is required; the other fields take their defaults when absent,
// and InstallLocation is optional.
const json::Record<PsPkg>& json_record(json::Tag<PsPkg>) {
  // Each table is built once in a function-local static and the same reference is returned on
  // every call.
  static const json::Record<PsPkg> r{
      "PsPkg",
      {json::field("Name", &PsPkg::name, json::required),
       json::field("PackageFamilyName", &PsPkg::package_family_name, json::defaulted),
       json::field("PackageFullName", &PsPkg::package_full_name, json::defaulted),
       json::field("Version", &PsPkg::version, json::defaulted),
       json::field("InstallLocation", &PsPkg::install_location, json::optional),
       json::field("SignatureKind", &PsPkg::signature_kind, json::defaulted),
       json::field("IsDevelopmentMode", &PsPkg::is_development_mode, json::defaulted)}};
  return r;
}

// Every Install key is required on read, so a record that lacks any of them fails. The keys are
// camelCase, unlike the PsPkg table.
const json::Record<Install>& json_record(json::Tag<Install>) {
  static const json::Record<Install> r{
      "Install",
      {json::field("channel", &Install::channel, json::required),
       json::field("packageFamily", &Install::package_family, json::required),
       json::field("packageFullName", &Install::package_full_name, json::required),
       json::field("packageVersion", &Install::package_version, json::required),
       json::field("gameVersion", &Install::game_version, json::required),
       json::custom_field<Install>("engine", json::required, read_engine, write_engine),
       json::field("installLocation", &Install::install_location, json::required),
       json::field("signatureKind", &Install::signature_kind, json::required),
       json::field("developmentMode", &Install::development_mode, json::required),
       json::field("fromStore", &Install::from_store, json::required),
       json::field("official", &Install::official, json::required)}};
  return r;
}

const json::Record<UserDir>& json_record(json::Tag<UserDir>) {
  static const json::Record<UserDir> r{"UserDir",
                                       {json::field("user", &UserDir::user, json::required),
                                        json::field("path", &UserDir::path, json::required),
                                        json::field("hasWorlds", &UserDir::has_worlds, json::required),
                                        json::field("worldCount", &UserDir::world_count, json::required)}};
  return r;
}

// shared is the only optional key; it is absent when the root has no Shared user.
const json::Record<DataRoot>& json_record(json::Tag<DataRoot>) {
  static const json::Record<DataRoot> r{"DataRoot",
                                        {json::field("channel", &DataRoot::channel, json::required),
                                         json::field("root", &DataRoot::root, json::required),
                                         json::field("shared", &DataRoot::shared, json::optional),
                                         json::field("users", &DataRoot::users, json::required),
                                         json::field("logs", &DataRoot::logs, json::required)}};
  return r;
}

// legacyUwp is optional; every other key must be present when a Detection is read.
const json::Record<Detection>& json_record(json::Tag<Detection>) {
  static const json::Record<Detection> r{
      "Detection",
      {json::field("installs", &Detection::installs, json::required),
       json::field("data", &Detection::data, json::required),
       json::field("legacyUwp", &Detection::legacy_uwp, json::optional),
       json::field("educationInstalled", &Detection::education_installed, json::required),
       json::field("method", &Detection::method, json::required)}};
  return r;
}

}  // namespace orv::bedrock
