/*
 * Reads a call's JSON argument text into an Args list checked against the command's specs, and
 * builds the refusal texts. read_arguments parses once, then for each spec in table order finds
 * the key with member, converts it with read_one and stores it with Args::set, and the first
 * failure returns its text. The typed getters later find a value by key and abort on a missing key
 * or on another variant type.
 */
#include "dispatch/arguments.h"

#include <cstdlib>

#include "orv/net/json_record.h"

namespace orv::app {

namespace {

template <class V>
std::expected<Args::Value, std::string> read_as(const json::Node& node) {
  auto value = json::read_value<V>(node);
  if (!value) return std::unexpected(std::move(value.error().message));
  return Args::Value(std::move(*value));
}

std::expected<Args::Value, std::string> read_text(const ArgSpec& spec, const json::Node& node) {
  auto text = read_as<std::string>(node);
  // Only non-free text is checked for a NUL, so a free "q" holding one is kept where a "path"
  // holding one is refused.
  if (text && !spec.free && std::get<std::string>(*text).find('\0') != std::string::npos)
    return std::unexpected(std::string("invalid value: a string holding a NUL character, expected a string without one"));
  return text;
}

std::expected<Args::Value, std::string> read_one(const ArgSpec& spec, const json::Node& node) {
  switch (spec.type) {
    case ArgType::Text: return read_text(spec, node);
    case ArgType::Flag: return read_as<bool>(node);
    case ArgType::U32: return read_as<std::uint32_t>(node);
    case ArgType::U16: return read_as<std::uint16_t>(node);
    // Json takes the node as it stands, null included, so this case has no error path of its own.
    case ArgType::Json: return Args::Value(json::to_plain(node));
  }
  return std::unexpected(std::string("unknown argument type"));
}

// The last value given for `key`, as a JSON object keeps it.
const json::Node* member(const json::Node& object, std::string_view key) {
  // The scan keeps going after a match, so for {"id":"a","id":"b"} the value read is "b".
  const json::Node* found = nullptr;
  for (const auto& [name, value] : object.members)
    if (name == key) found = &value;
  return found;
}

}  // namespace

std::string unknown_command_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(expected);
}

std::expected<Args, std::string> read_arguments(std::string_view command, const std::vector<ArgSpec>& specs,
                                                std::string_view args_json) {
  Args args;
  if (specs.empty()) return args;  // a command without arguments takes any payload
  // Blank text parses as {}, so each required key is then reported missing instead of the payload
  // being refused.
  auto parsed = json::parse(args_json.find_first_not_of(" \t\r\n") == std::string_view::npos ? "{}" : args_json);
  // A failed parse is reported against the first spec's key.
  if (!parsed || parsed->type != json::Node::Type::Object)
    return std::unexpected(invalid_argument_text(command, specs.front().key, "the arguments are not a JSON object"));
  for (const auto& spec : specs) {
    const json::Node* node = member(*parsed, spec.key);
    // Null counts as absent only for optional specs; a required null is not reported missing but
    // goes to read_one, where a Json spec accepts it.
    const bool absent = !node || node->type == json::Node::Type::Null;
    if (absent && spec.optional) {
      // Storing monostate keeps the key findable, so opt_text returns none instead of find
      // aborting.
      args.set(spec.key, std::monostate{});
      continue;
    }
    if (!node) return std::unexpected(missing_argument_text(command, spec.key));
    auto value = read_one(spec, *node);
    if (!value) return std::unexpected(invalid_argument_text(command, spec.key, value.error()));
    args.set(spec.key, std::move(*value));
  }
  return args;
}

void Args::set(std::string_view key, Value value) { values_.emplace_back(key, std::move(value)); }

const Args::Value& Args::find(std::string_view key) const {
  for (const auto& [name, value] : values_)
    if (name == key) return value;
  std::abort();  // a body asked for an argument its table entry does not list
}

template <class V>
static const V& get(const Args::Value& value) {
  const V* v = std::get_if<V>(&value);
  if (!v) std::abort();  // asked with another type than the table's
  return *v;
}

const std::string& Args::text(std::string_view key) const { return get<std::string>(find(key)); }

std::optional<std::string> Args::opt_text(std::string_view key) const {
  const Value& value = find(key);
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  return get<std::string>(value);
}

bool Args::flag(std::string_view key) const { return get<bool>(find(key)); }
std::uint32_t Args::u32(std::string_view key) const { return get<std::uint32_t>(find(key)); }
std::uint16_t Args::u16(std::string_view key) const { return get<std::uint16_t>(find(key)); }
const nlohmann::json& Args::json(std::string_view key) const { return get<nlohmann::json>(find(key)); }

}  // namespace orv::app
