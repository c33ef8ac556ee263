#include "call_line.h"

#include <cctype>
#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>

#include "orv/net/json_counting_iterator.h"

namespace orv::headless {

namespace {

// Follows the reader's events without building values: only the nesting
// depth, the members of the outermost object and where each one's value ends.
// The reader itself keeps its nesting on a heap stack, so any depth passes.
class MemberSpans {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  MemberSpans(std::string_view line, const std::size_t& consumed) : line_(line), consumed_(consumed) {}

  bool null() { return scalar(Kind::Other); }
  bool boolean(bool) { return scalar(Kind::Other); }
  bool number_integer(number_integer_t) { return scalar(Kind::Number); }
  bool number_unsigned(number_unsigned_t) { return scalar(Kind::Number); }
  bool number_float(number_float_t, const string_t&) { return scalar(Kind::Number); }
  bool string(string_t& value) {
    if (depth_ == 1) text_ = std::move(value);
    return scalar(Kind::String);
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& key) {
    if (depth_ == 1) {
      key_ = std::move(key);
      value_start_ = consumed_;  // just past the key's closing quote
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // The call, once the whole line has been read.
  CallLine call() const { return root_is_object_ ? call_ : CallLine{}; }

 private:
  enum class Kind { Number, String, Other };

  bool scalar(Kind kind) {
    if (depth_ == 1) member_ends(kind);
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) root_is_object_ = object;
    ++depth_;
    return true;
  }
  bool close() {
    if (--depth_ == 1) member_ends(Kind::Other);
    return true;
  }

  // The value of the member whose key was read last ends here. Only the
  // outermost object has members that count (depth 1 inside anything else
  // is an array's item, which has no key).
  void member_ends(Kind kind) {
    if (!root_is_object_) return;
    std::size_t end = consumed_;
    // A number is only known to have ended when the character after it was
    // read; that character belongs to what follows.
    if (kind == Kind::Number && end > 0 && !std::isdigit(static_cast<unsigned char>(line_[end - 1]))) --end;
    std::string_view text = line_.substr(value_start_, end - value_start_);
    text.remove_prefix(text.find(':') + 1);  // the colon, and the white space around it
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (key_ == "id") call_.id = text;
    if (key_ == "args") call_.args = text;
    if (key_ == "cmd") call_.command = kind == Kind::String ? std::optional<std::string>(text_) : std::nullopt;
  }

  std::string_view line_;
  const std::size_t& consumed_;
  std::size_t depth_ = 0;
  bool root_is_object_ = false;
  std::string key_;
  std::size_t value_start_ = 0;
  std::string text_;  // the last string value read at depth 1
  CallLine call_;
};

}  // namespace

CallLine read_call_line(std::string_view line) {
  std::size_t consumed = 0;
  MemberSpans spans(line, consumed);
  json::CountingIterator first{line.data(), line.data(), &consumed};
  json::CountingIterator last{line.data() + line.size(), line.data(), &consumed};
  if (!nlohmann::json::sax_parse(first, last, &spans)) return {};
  return spans.call();
}

}  // namespace orv::headless
