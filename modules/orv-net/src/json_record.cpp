/*
 * Parses JSON text into a Node tree in which each value keeps its byte span in the body, so later
 * errors can name a line and column. parse drives nlohmann's SAX parser over CountingIterators
 * that share the `consumed` counter. TreeBuilder reads that counter through a reference to stamp
 * each node's begin and end, and keeps a stack of open containers bounded by max_depth. After the
 * value, parse accepts only JSON whitespace. describe and to_plain turn a Node into a short
 * wording or a plain nlohmann::json value.
 */
#include "orv/net/json_record.h"

#include <cctype>
#include <cstdio>
#include <iterator>

#include "orv/net/json_counting_iterator.h"

namespace orv::json {

namespace {

// SAX handler: each callback returns true to go on, or false to stop the parse with error_ set.
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  // consumed is held by reference, so it must outlive the builder; parse keeps both on its own
  // stack.
  TreeBuilder(Body body, const std::size_t& consumed, int max_depth)
      : body_(body), consumed_(consumed), max_depth_(max_depth) {}

  bool null() { return scalar(Node::Type::Null); }
  bool boolean(bool v) {
    place(Node::Type::Bool).boolean = v;
    return true;
  }
  bool number_integer(number_integer_t v) {
    place(Node::Type::Int).integer = v;
    return true;
  }
  bool number_unsigned(number_unsigned_t v) {
    place(Node::Type::Uint).unsigned_ = v;
    return true;
  }
  // The spelling is kept as sent, so describe shows "1.50" rather than the double's own printing.
  bool number_float(number_float_t v, const string_t& spelling) {
    auto& n = place(Node::Type::Float);
    n.floating = v;
    n.string = spelling;
    return true;
  }
  bool string(string_t& v) {
    place(Node::Type::String).string = std::move(v);
    return true;
  }
  bool binary(binary_t&) { return fault("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(Node::Type::Object); }
  // A key adds a member holding an empty Node, which the value that follows fills through place.
  bool key(string_t& k) {
    stack_.back()->members.emplace_back(std::move(k), Node{});
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Node::Type::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.N] " tag; keep its
    // description, which names the line and column.
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos)
      what.erase(0, close + 2);
    error_ = what;
    return false;
  }

  Node& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  bool scalar(Node::Type t) {
    place(t);
    return true;
  }
  // The next value goes into the root when nothing is open, into a new item of an open array, or
  // else into the slot the last key made in an open object.
  Node& place(Node::Type t) {
    Node* n;
    if (stack_.empty()) {
      n = &root_;
    } else if (stack_.back()->type == Node::Type::Array) {
      n = &stack_.back()->items.emplace_back();
    } else {
      n = &stack_.back()->members.back().second;
    }
    n->type = t;
    // begin is the offset of the byte last read (consumed - 1, or 0 before any), and end lies one
    // past it. For a container, close later moves end past its closing bracket.
    n->begin = consumed_ == 0 ? 0 : consumed_ - 1;
    n->end = consumed_;
    return *n;
  }
  bool open(Node::Type t) {
    // Depth counts open containers: with max_depth 2, "[[1]]" parses, while "[[[1]]]" fails at the
    // third bracket.
    if (static_cast<int>(stack_.size()) >= max_depth_) return fault("recursion limit exceeded");
    stack_.push_back(&place(t));
    return true;
  }
  bool close() {
    stack_.back()->end = consumed_;
    stack_.pop_back();
    return true;
  }
  bool fault(std::string_view what) {
    // The location given is where reading had got to.
    error_ = body_.at(consumed_, what);
    return false;
  }

  Body body_;
  const std::size_t& consumed_;
  int max_depth_;
  Node root_;
  std::vector<Node*> stack_;
  std::string error_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string Body::at(std::size_t offset, std::string_view what) const {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<Node, std::string> parse(std::string_view body, int max_depth) {
  std::size_t consumed = 0;
  Body b{body};
  TreeBuilder builder(b, consumed, max_depth);
  CountingIterator first{body.data(), body.data(), &consumed};
  CountingIterator last{body.data() + body.size(), body.data(), &consumed};
  // Not strict: the library would stop at the first byte after the value with
  // its own wording; the rest of the body is checked below instead.
  bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                      /*strict=*/false);
  // If the library stops without a parse_error call and no fault was recorded, the stopping point
  // gets a generic wording.
  if (!ok) return std::unexpected(builder.error().empty() ? b.at(consumed, "invalid JSON") : builder.error());

  std::size_t end = consumed;
  // A number is only known to have ended when the character after it was
  // read; that character belongs to the rest of the body.
  if (builder.root().type == Node::Type::Int || builder.root().type == Node::Type::Uint ||
      builder.root().type == Node::Type::Float) {
    // If the last byte read is not a digit, it was the number's terminator, and the trailing check
    // below reads it again.
    if (end > 0 && !std::isdigit(static_cast<unsigned char>(body[end - 1]))) --end;
  }
  for (std::size_t i = end; i < body.size(); ++i)
    if (!is_json_space(body[i])) return std::unexpected(b.at(i + 1, "trailing characters"));
  return std::move(builder.root());
}

std::string describe(const Node& n) {
  switch (n.type) {
    case Node::Type::Null: return "null";
    case Node::Type::Bool: return n.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Type::Int: return "integer `" + std::to_string(n.integer) + "`";
    case Node::Type::Uint: return "integer `" + std::to_string(n.unsigned_) + "`";
    case Node::Type::Float: return "floating point `" + n.string + "`";
    case Node::Type::String: return "string \"" + n.string + "\"";
    case Node::Type::Array: return "sequence";
    case Node::Type::Object: return "map";
  }
  // Reached only for a type value outside the enumerators.
  return "value";
}

nlohmann::json to_plain(const Node& n) {
  switch (n.type) {
    case Node::Type::Null: return nullptr;
    case Node::Type::Bool: return n.boolean;
    case Node::Type::Int: return n.integer;
    case Node::Type::Uint: return n.unsigned_;
    case Node::Type::Float: return n.floating;
    case Node::Type::String: return n.string;
    case Node::Type::Array: {
      auto out = nlohmann::json::array();
      for (const auto& item : n.items) out.push_back(to_plain(item));
      return out;
    }
    case Node::Type::Object: {
      auto out = nlohmann::json::object();
      // A key that appears twice keeps only its last value in the plain form, while Node's members
      // hold both.
      for (const auto& [k, v] : n.members) out[k] = to_plain(v);
      return out;
    }
  }
  return nullptr;
}

}  // namespace orv::json
