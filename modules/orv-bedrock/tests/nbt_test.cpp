#include "orv/bedrock/nbt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "orv_testing/source_dir.h"
#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

const std::filesystem::path kFixtures = orv::testing::source_dir(__FILE__) / "fixtures" / "nbt";

std::string fixture(const char* name) { return orv::testing::read_file(kFixtures / name); }

// Little-endian NBT bytes, written by hand for the hostile cases.
struct Bytes {
  std::string b;
  Bytes& u8(int v) { b.push_back(static_cast<char>(v)); return *this; }
  Bytes& u16(int v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
  Bytes& i32(std::int64_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) u8(static_cast<int>((u >> (8 * i)) & 0xff));
    return *this;
  }
  Bytes& str(std::string_view s) { u16(static_cast<int>(s.size())); b.append(s); return *this; }
  Bytes& raw(std::string_view s) { b.append(s); return *this; }
  // An entry header inside a compound: tag id and name.
  Bytes& entry(int id, std::string_view name) { return u8(id).str(name); }
};

// The container around a body, the declared length being the body's own.
std::string level_dat(const std::string& body) {
  return Bytes{}.i32(10).i32(static_cast<std::int64_t>(body.size())).raw(body).b;
}
// A root compound with the given entries (each already written), closed.
std::string root(const std::string& entries) { return Bytes{}.entry(10, "").raw(entries).u8(0).b; }

const NbtTag& at(const NbtCompound& c, const std::string& key) {
  auto it = c.find(key);
  if (it == c.end()) ADD_FAILURE() << "missing " << key;
  return it->second;
}

void expect_nbt_error(const Result<NbtTag>& r, const std::string& text) {
  ASSERT_FALSE(r.has_value()) << "expected level.dat: " << text;
  EXPECT_EQ(r.error().kind, ErrorKind::Parse);
  EXPECT_EQ(r.error().message, "level.dat: " + text);
  EXPECT_EQ(r.error().context.size(), 1u);
  EXPECT_EQ(r.error().reason(), "levelDat");
}

TEST(Nbt, ReadsEveryTagWrittenByAnIndependentWriter) {
  auto tag = read_level_dat(fixture("level_full.dat"));
  ASSERT_TRUE(tag) << tag.error().message;
  const auto& c = *tag->compound();
  EXPECT_EQ(*at(c, "LevelName").string(), "Sunny Hills");
  EXPECT_EQ(at(c, "GameType"), (NbtTag{std::int32_t{1}}));
  EXPECT_EQ(at(c, "RandomSeed"), (NbtTag{std::int64_t{-1234567890123}}));
  EXPECT_EQ(at(c, "LastPlayed").integer(), 1700000000);
  EXPECT_EQ(at(c, "SpawnY"), (NbtTag{std::int16_t{-64}}));
  EXPECT_EQ(at(c, "commandsEnabled"), (NbtTag{std::int8_t{1}}));
  EXPECT_EQ(at(c, "rainLevel"), (NbtTag{0.5f}));
  EXPECT_EQ(at(c, "lightningLevel"), (NbtTag{0.25}));
  EXPECT_EQ(at(c, "bytes"), (NbtTag{std::vector<std::int8_t>{1, -2, 3}}));
  EXPECT_EQ(at(c, "ints"), (NbtTag{std::vector<std::int32_t>{7, -8, 2147483647}}));
  EXPECT_EQ(at(c, "longs"), (NbtTag{std::vector<std::int64_t>{5, -1}}));

  const auto* version = at(c, "lastOpenedWithVersion").list();
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->element, 3);
  ASSERT_EQ(version->items.size(), 5u);
  EXPECT_EQ(version->items[1].integer(), 21);

  const auto* tags = at(c, "tags").list();
  ASSERT_NE(tags, nullptr);
  ASSERT_EQ(tags->items.size(), 2u);
  EXPECT_EQ(*tags->items[1].string(), "beta");
  EXPECT_TRUE(at(c, "emptyList").list()->items.empty());

  const auto& deeper = *at(*at(*at(c, "abilities").compound(), "nested").compound(), "deeper").compound();
  EXPECT_EQ(*at(deeper, "leaf").string(), "Ünïcødé ☃");
  EXPECT_EQ(at(*at(c, "experiments").compound(), "gametest").integer(), 1);
  EXPECT_EQ(c.size(), 18u);
}

TEST(Nbt, DeclaredLengthCutsTheBody) {
  // The fixture's body is followed by bytes that would fail if parsed.
  auto trailing = fixture("level_trailing.dat");
  auto tag = read_level_dat(trailing);
  ASSERT_TRUE(tag) << tag.error().message;
  EXPECT_EQ(*at(*tag->compound(), "LevelName").string(), "");
  EXPECT_EQ(at(*tag->compound(), "GameType").integer(), 0);

  // A declared length past the end is no fault by itself.
  auto body = root(Bytes{}.entry(3, "x").i32(7).b);
  auto longer = Bytes{}.i32(10).i32(0x7fffffff).raw(body).b;
  auto read = read_level_dat(longer);
  ASSERT_TRUE(read);
  EXPECT_EQ(at(*read->compound(), "x").integer(), 7);
  // Bytes after the root compound are ignored.
  EXPECT_TRUE(read_level_dat(level_dat(body + "garbage")));
}

TEST(Nbt, ContainerFaults) {
  expect_nbt_error(read_level_dat(std::string(8, '\0')), "too short");
  expect_nbt_error(read_level_dat(Bytes{}.i32(10).i32(1).u8(10).b), "truncated");
  expect_nbt_error(read_level_dat(Bytes{}.i32(10).i32(0).u8(10).b), "truncated");  // empty body
  expect_nbt_error(read_level_dat(level_dat(Bytes{}.entry(8, "").str("x").b)), "root is not a compound");
  // Every fixture cut short fails "truncated", never anything worse.
  auto full = fixture("level_full.dat");
  for (std::size_t n = 9; n < full.size(); n += 7) {
    auto cut = full.substr(0, n);
    expect_nbt_error(read_level_dat(cut), "truncated");
  }
}

TEST(Nbt, LengthRule) {
  // A byte array whose length field ends the body: no bytes remain unread.
  struct Case {
    const char* what;
    std::int64_t length;
    const char* error;
  };
  const Case cases[] = {
      {"unread + 8 passes the rule, then runs out", 8, "truncated"},
      {"unread + 9", 9, "bad length"},
      {"negative", -1, "bad length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto body = Bytes{}.entry(10, "").entry(7, "a").i32(c.length).b;
    expect_nbt_error(read_level_dat(level_dat(body)), c.error);
  }
  // The same rule for lists and the int and long arrays.
  for (int id : {9, 11, 12}) {
    SCOPED_TRACE(id);
    auto head = [&] {
      auto b = Bytes{}.entry(id, "a");
      if (id == 9) b.u8(3);
      return b;
    };
    expect_nbt_error(read_level_dat(level_dat(root(head().i32(100).b))), "bad length");
    expect_nbt_error(read_level_dat(level_dat(root(head().i32(-5).b))), "bad length");
  }
}

TEST(Nbt, ListsOfEndAndUnknownElements) {
  // Element id 0 with length 5 at the very end of the body: an empty list.
  auto body = Bytes{}.entry(10, "").entry(9, "l").u8(0).i32(5).b;
  auto r = read_level_dat(level_dat(body));
  // The compound then lacks its closing byte.
  expect_nbt_error(r, "truncated");
  auto closed = read_level_dat(level_dat(root(Bytes{}.entry(9, "l").u8(0).i32(5).b)));
  ASSERT_TRUE(closed);
  EXPECT_TRUE(at(*closed->compound(), "l").list()->items.empty());

  auto unknown_empty = read_level_dat(level_dat(root(Bytes{}.entry(9, "l").u8(13).i32(0).b)));
  ASSERT_TRUE(unknown_empty);
  EXPECT_TRUE(at(*unknown_empty->compound(), "l").list()->items.empty());
  expect_nbt_error(read_level_dat(level_dat(root(Bytes{}.entry(9, "l").u8(13).i32(1).b))), "unknown tag 13");
  expect_nbt_error(read_level_dat(level_dat(root(Bytes{}.entry(0xff, "x").b))), "unknown tag 255");
  expect_nbt_error(read_level_dat(level_dat(root(Bytes{}.entry(13, "x").b))), "unknown tag 13");
}

// Root compound at depth 0, then `chain` compounds nested below it.
std::string nested(int chain, bool leaf_entry) {
  Bytes b;
  b.entry(10, "");
  for (int i = 0; i < chain; ++i) b.entry(10, "c");
  if (leaf_entry) b.entry(1, "x").u8(1);
  for (int i = 0; i <= chain; ++i) b.u8(0);
  return level_dat(b.b);
}

TEST(Nbt, DepthLimit) {
  EXPECT_TRUE(read_level_dat(nested(64, false)));
  expect_nbt_error(read_level_dat(nested(64, true)), "too deep");
  EXPECT_TRUE(read_level_dat(nested(63, true)));
  expect_nbt_error(read_level_dat(nested(100000 / 4, false)), "too deep");
  // Lists count as levels too.
  Bytes lists;
  lists.entry(10, "");
  lists.entry(9, "l");
  for (int i = 0; i < 70; ++i) lists.u8(9).i32(1);
  expect_nbt_error(read_level_dat(level_dat(lists.b)), "too deep");
}

TEST(Nbt, StringsAndRepeatedNames) {
  auto r = read_level_dat(level_dat(root(Bytes{}
                                             .entry(8, "s").str("a\xff\xfe" "b")
                                             .entry(3, "k").i32(1)
                                             .entry(8, "k").str("second")
                                             .b)));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*at(*r->compound(), "s").string(), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
  EXPECT_EQ(*at(*r->compound(), "k").string(), "second");
  EXPECT_EQ(r->compound()->size(), 2u);
}

TEST(Nbt, IntegerView) {
  EXPECT_EQ(NbtTag{std::int8_t{-3}}.integer(), -3);
  EXPECT_EQ(NbtTag{std::int16_t{-300}}.integer(), -300);
  EXPECT_EQ(NbtTag{std::int32_t{-70000}}.integer(), -70000);
  EXPECT_EQ(NbtTag{std::int64_t{INT64_MIN}}.integer(), INT64_MIN);
  EXPECT_EQ(NbtTag{1.0f}.integer(), std::nullopt);
  EXPECT_EQ(NbtTag{std::string("1")}.integer(), std::nullopt);
}

// Forged counts: the largest count the length rule lets through, in files
// that cannot back it. Each fails "truncated" without first asking for the
// memory the count names (ASan aborts on a huge allocation).
TEST(Nbt, ForgedCountsFailWithoutHugeAllocations) {
  const std::size_t pad = 4096;
  struct Case {
    const char* what;
    std::string head;  // the entry up to its count
  };
  const Case cases[] = {
      {"list of compounds", Bytes{}.entry(9, "l").u8(10).b},
      {"list of lists", Bytes{}.entry(9, "l").u8(9).b},
      {"list of longs", Bytes{}.entry(9, "l").u8(4).b},
      {"long array", Bytes{}.entry(12, "a").b},
      {"int array", Bytes{}.entry(11, "a").b},
      {"byte array", Bytes{}.entry(7, "a").b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto body = Bytes{}.entry(10, "").raw(c.head).i32(static_cast<std::int64_t>(pad) + 8).b;
    body.append(pad, '\0');
    expect_nbt_error(read_level_dat(level_dat(body)), "truncated");
  }
}

// Many small lists, each claiming far more elements than it holds: what is
// reserved follows the bytes, so a megabyte stays a few megabytes in memory.
TEST(Nbt, ManySmallListsStaySmall) {
  const std::int64_t lists = 100'000;
  Bytes b;
  b.entry(10, "").entry(9, "outer").u8(9).i32(lists);
  for (std::int64_t i = 0; i < lists; ++i) b.u8(0).i32(4);  // element id 0: empty whatever the count
  b.entry(9, "compounds").u8(10).i32(lists);
  b.b.append(static_cast<std::size_t>(lists), '\0');
  b.u8(0);
  auto r = read_level_dat(level_dat(b.b));
  ASSERT_TRUE(r) << r.error().message;
  const auto& outer = *at(*r->compound(), "outer").list();
  ASSERT_EQ(outer.items.size(), static_cast<std::size_t>(lists));
  EXPECT_EQ(outer.items[0].list()->items.capacity(), 0u);
  EXPECT_EQ(at(*r->compound(), "compounds").list()->items.size(), static_cast<std::size_t>(lists));
}

}  // namespace
}  // namespace orv::bedrock
