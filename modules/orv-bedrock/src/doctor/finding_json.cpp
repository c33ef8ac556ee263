// JSON forms of the doctor's findings.
#include <array>

#include "orv/bedrock/doctor.h"

namespace orv::bedrock {

namespace {

constexpr std::array<std::string_view, 3> kSeverityNames = {"error", "warn", "info"};

std::expected<void, json::Fault> read_params(Finding& out, const json::Node& n) {
  if (n.type != json::Node::Type::Object) return json::type_fault(n, "a map");
  // Params are cleared first; on the first non-string value the fault returns and the params read
  // so far stay.
  out.params.clear();
  for (const auto& [key, value] : n.members) {
    if (value.type != json::Node::Type::String) return json::type_fault(value, "a string");
    // A repeated key keeps its last value.
    out.params[key] = value.string;
  }
  return {};
}

// A std::map walks its keys in byte order, which is the order the page expects.
void write_params(const Finding& in, json::Ordered& out) {
  out = json::Ordered::object();
  for (const auto& [key, value] : in.params) out[key] = value;
}

}  // namespace

const json::Record<Finding>& json_record(json::Tag<Finding>) {
  // Built once on first use and shared by every later call.
  static const json::Record<Finding> record{
      "Finding",
      {json::field("id", &Finding::id, json::required),
       json::field("severity", &Finding::severity, json::required),
       json::custom_field<Finding>("params", json::required, read_params, write_params),
       json::field("fix", &Finding::fix, json::optional)}};
  return record;
}

}  // namespace orv::bedrock

namespace orv::json {

Read<bedrock::Severity> Value<bedrock::Severity>::read(const Node& n) {
  if (n.type != Node::Type::String) return type_fault(n, "a severity");
  // Matching is exact and case-sensitive, and a name's index in kSeverityNames is the enum value
  // it reads as.
  for (std::size_t i = 0; i < bedrock::kSeverityNames.size(); ++i)
    if (n.string == bedrock::kSeverityNames[i]) return static_cast<bedrock::Severity>(i);
  return value_fault(n, "one of `error`, `warn`, `info`");
}

Ordered Value<bedrock::Severity>::write(bedrock::Severity v) {
  // Writing indexes kSeverityNames by the enum value, the inverse of read.
  return std::string(bedrock::kSeverityNames[static_cast<std::size_t>(v)]);
}

}  // namespace orv::json
