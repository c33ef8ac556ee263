// The arguments of one call, read by key from its JSON object and checked
// against the command table before any body runs.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orv::app {

// Text: a JSON string; Flag: true or false; U32 / U16: a whole number in that
// unsigned range; Json: any JSON value, null included.
enum class ArgType : std::uint8_t { Text, Flag, U32, U16, Json };

struct ArgSpec {
  std::string_view key;
  ArgType type = ArgType::Text;
  // Optional: a missing key or null counts as not given.
  bool optional = false;
  // Text only. A text names a file, folder, id, address or one of a fixed
  // set of words, and one holding a NUL character is refused: the system
  // call would see it cut short at the NUL. Free text (a search, a name to
  // show, a report's words) is only ever encoded or cleaned, never handed to
  // the system as it is, and takes any character.
  bool free = false;
};

// The values of one call's arguments, each of the type its table entry
// names. Asking for a key the command does not list, or with another type,
// is a programming error and ends the process.
class Args {
 public:
  using Value = std::variant<std::monostate, std::string, bool, std::uint32_t, std::uint16_t, nlohmann::json>;

  const std::string& text(std::string_view key) const;
  // None when the optional argument was missing or null.
  std::optional<std::string> opt_text(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::uint16_t u16(std::string_view key) const;
  const nlohmann::json& json(std::string_view key) const;

  void set(std::string_view key, Value value);

 private:
  const Value& find(std::string_view key) const;
  std::vector<std::pair<std::string_view, Value>> values_;
};

// Reads `specs` from `args_json` in table order. The first missing or
// ill-typed argument (a text with a NUL unless it is free) refuses the call
// with the plain text naming it and `command`; keys not in `specs` are
// ignored; empty text counts as {}.
std::expected<Args, std::string> read_arguments(std::string_view command, const std::vector<ArgSpec>& specs,
                                                std::string_view args_json);

// The plain texts a call is refused with before its body runs.
std::string unknown_command_text(std::string_view command);
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view expected);

}  // namespace orv::app
