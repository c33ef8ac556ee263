/*
 * Tests the JSON record layer: two structs get their field tables through json_record overloads
 * taking a json::Tag, and json::read, json::parse and json::write_compact are checked against
 * them. Reads accept an object form with unknown members skipped and a positional array form.
 * Malformed input is refused with a message that starts with a fixed text and carries a line
 * position. Reads also enforce a nesting depth, and writes emit fields in table order, nulls
 * included.
 */
#include "orv/net/json_record.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace json_test {

// Nested element type for Row::inner; the defaulted equality lets the tests compare vectors of it
// directly.
struct Inner {
  std::uint32_t a = 0;
  bool operator==(const Inner&) const = default;
};

// Mixes the field kinds the reader handles: a required string, a defaulted integer whose
// initializer 7 must survive when the member is absent, an optional, a list of nested records and
// a generic JSON value.
struct Row {
  std::string name;
  std::uint32_t count = 7;
  std::optional<std::string> note;
  std::vector<Inner> inner;
  nlohmann::json data;
};

// The reader finds this through the Tag overload; the function-local static builds the table once
// and returns the same reference on every call.
const json::Record<Inner>& json_record(json::Tag<Inner>) {
  static const json::Record<Inner> r{"Inner", {json::field("a", &Inner::a, json::required)}};
  return r;
}

const json::Record<Row>& json_record(json::Tag<Row>) {
  // Table order drives both the array form, where element n fills field n, and the order of
  // written output.
  static const json::Record<Row> r{"Row",
                                   {json::field("name", &Row::name, json::required),
                                    json::field("count", &Row::count, json::defaulted),
                                    json::field("note", &Row::note, json::optional),
                                    json::field("inner", &Row::inner, json::defaulted),
                                    json::field("data", &Row::data, json::defaulted)}};
  return r;
}

TEST(JsonRecordTest, ReadsObjectsSkippingUnknownMembers) {
  // The unknown member zzz holds nested arrays and objects that must be skipped whole. The
  // trailing space, newline and tab count as whitespace, not as trailing characters.
  auto r = json::read<Row>(R"({"zzz":{"deep":[1,{"x":2}]},"name":"a","inner":[{"a":1}],"note":null} )"
                           "\n\t");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "a");
  EXPECT_EQ(r->count, 7u);  // default kept
  // An explicit null on an optional member reads as empty.
  EXPECT_FALSE(r->note);
  EXPECT_EQ(r->inner, std::vector<Inner>{{1}});
}

TEST(JsonRecordTest, ReadsTheArrayForm) {
  // Array form: three elements fill name, count and note by position, and the fields after them
  // keep their initial values.
  auto r = json::read<Row>(R"(["n", 3, "memo"])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "n");
  EXPECT_EQ(r->count, 3u);
  EXPECT_EQ(r->note, "memo");
  EXPECT_TRUE(r->inner.empty());
}

TEST(JsonRecordTest, RefusesMalformedRecords) {
  // Each case pairs a body with the expected start of the error; an empty start only requires
  // failure. Length errors count against the five table fields: [] lacks the required name, and
  // six elements are one too many.
  struct Case {
    std::string body, message_start;
  } cases[] = {
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"count":1})", "missing field `name`"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {R"({"name":"a"}{})", "trailing characters"},
      {R"([])", "invalid length 0, expected struct Row with 5 elements"},
      {R"(["a",1,null,[],null,"extra"])", "invalid length 6, expected fewer elements in array"},
      {R"("text")", "invalid type: string \"text\", expected struct Row"},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"a","count":3.5})", "invalid type: floating point `3.5`, expected u32"},
      {R"({"name":"a","count":null})", "invalid type: null, expected u32"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","inner":[{}]})", "missing field `a`"},
      {"", ""},
      {"{\"name\":\"\xFF\"}", ""},  // invalid UTF-8
  };
  // Every refusal, including those with no checked prefix, must name a line.
  for (const auto& c : cases) {
    auto r = json::read<Row>(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_TRUE(r.error().starts_with(c.message_start)) << c.body << " -> " << r.error();
    EXPECT_NE(r.error().find(" line "), std::string::npos) << r.error();
  }
}

TEST(JsonRecordTest, RepeatedUnknownKeysAreSkippedButKnownOnesAreNot) {
  // An unknown key may repeat because it is skipped; a known key such as count may not, even with
  // the same value.
  EXPECT_TRUE(json::read<Row>(R"({"x":1,"x":2,"name":"a"})"));
  EXPECT_FALSE(json::read<Row>(R"({"name":"a","count":1,"count":1})"));
}

// Opening then closing brackets, e.g. nested(3) is [[[]]], a value of depth 3.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The records read 128 levels and refuse 129; other callers choose their own depth.
TEST(JsonRecordTest, NestingLimit) {
  // The limit passed to json::parse is inclusive: a depth equal to it reads, and one more fails.
  // 100000 levels are refused with the same error.
  const struct {
    int max_depth, levels;
    bool read;
  } cases[] = {
      {json::kMaxDepth, 128, true}, {json::kMaxDepth, 129, false}, {json::kMaxDepth, 100000, false},
      {127, 127, true},             {127, 128, false},             {1, 1, true},
      {1, 2, false},
  };
  for (const auto& c : cases) {
    auto r = json::parse(nested(c.levels), c.max_depth);
    EXPECT_EQ(r.has_value(), c.read) << c.max_depth << " " << c.levels;
    if (!r) {
      EXPECT_TRUE(r.error().starts_with("recursion limit exceeded")) << r.error();
    }
  }
  // parse without a limit behaves as with kMaxDepth.
  EXPECT_TRUE(json::parse(nested(128)));
  EXPECT_FALSE(json::parse(nested(129)));
  // The record itself is the first level.
  const auto member = [](int levels) { return R"({"name":"a","x":)" + nested(levels - 1) + "}"; };
  EXPECT_TRUE(json::read<Row>(member(128)));
  EXPECT_FALSE(json::read<Row>(member(129)));
  EXPECT_FALSE(json::read<Row>(member(128), 127));
}

TEST(JsonRecordTest, TrailingTextAfterScalars) {
  // A top-level scalar may be followed only by whitespace; anything else after it is trailing
  // text.
  EXPECT_TRUE(json::parse("12"));
  EXPECT_TRUE(json::parse(" 12 \r\n"));
  EXPECT_TRUE(json::parse("true"));
  EXPECT_FALSE(json::parse("12x"));
  EXPECT_FALSE(json::parse("12 3"));
  EXPECT_FALSE(json::parse("true false"));
  EXPECT_FALSE(json::parse("\"a\"b"));
}

TEST(JsonRecordTest, WritesInDeclarationOrderWithNulls) {
  Row row;
  row.name = "a";
  row.inner = {{2}};
  row.data = nlohmann::json::parse(R"({"b":1,"a":2})");
  // count keeps its default 7 and the empty note is written as null. The generic data object comes
  // out with keys a then b, unlike its input order.
  EXPECT_EQ(json::write_compact(row),
            R"({"name":"a","count":7,"note":null,"inner":[{"a":2}],"data":{"a":2,"b":1}})");
}

TEST(JsonRecordTest, GenericValuesKeepTheLastOfRepeatedKeys) {
  // Repeated keys are refused for record fields, but inside the generic data value the later k
  // replaces the earlier one.
  auto r = json::read<Row>(R"({"name":"a","data":{"k":1,"k":2}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->data["k"], 2);
}

TEST(JsonRecordTest, TopLevelLists) {
  // A vector of records reads a top-level array whose elements may each use either form.
  auto r = json::read<std::vector<Row>>(R"([{"name":"a"},["b"]])");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[1].name, "b");
}

TEST(JsonRecordTest, ErrorPositionsNameLines) {
  auto r = json::read<Row>("{\n  \"name\": \"a\",\n  \"name\": \"b\"\n}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("at line 3 column"), std::string::npos) << r.error();
}

}  // namespace json_test
}  // namespace orv
