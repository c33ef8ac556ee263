/*
 * Reads level.dat as little-endian NBT through an NbtCursor. read_tag dispatches on the tag id to
 * the scalar, string, array, list and compound readers, and recursion is bounded by kNbtMaxDepth.
 * Every byte comes through `take`, so reading past the end fails "truncated". read_length bounds
 * each count, and reserve_for bounds each up-front reservation, so a forged count cannot force a
 * large allocation. read_level_dat uses bytes 4 to 7 as the body length and requires a compound
 * root, whose name it discards.
 */
#include "orv/bedrock/nbt.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// Room reserved up front for a list or array, whatever its count says.
constexpr std::size_t kReserveCap = 4096;

template <class U>
U load_le(const std::uint8_t* p) {
  U v = 0;
  // Builds U from sizeof(U) bytes with p[0] lowest; the caller must already have checked that
  // those bytes exist.
  for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
  return v;
}

// Takes `n` bytes from the cursor, or fails "truncated".
Result<const std::uint8_t*> take(NbtCursor& c, std::size_t n) {
  // On failure the cursor stays where it was.
  if (c.remaining() < n) return fail(nbt_error("truncated"));
  const auto* p = c.data.data() + c.pos;
  c.pos += n;
  return p;
}

template <class U>
Result<U> read_uint(NbtCursor& c) {
  auto p = take(c, sizeof(U));
  if (!p) return fail(std::move(p.error()));
  return load_le<U>(*p);
}

// A count of elements: 0 .. unread bytes + 8.
Result<std::size_t> read_length(NbtCursor& c) {
  auto raw = read_uint<std::uint32_t>(c);
  if (!raw) return fail(std::move(raw.error()));
  // Read as signed, so any count of 2^31 or more is negative and refused.
  auto n = static_cast<std::int32_t>(*raw);
  // Allows up to 8 more elements than unread bytes: with 10 bytes left, counts up to 18 pass, and
  // a too-large count then fails as truncated while the elements are read.
  if (n < 0 || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(c.remaining()) + 8)
    return fail(nbt_error("bad length"));
  return static_cast<std::size_t>(n);
}

Result<std::string> read_string(NbtCursor& c) {
  // The 16-bit length caps a string at 65535 bytes.
  auto n = read_uint<std::uint16_t>(c);
  if (!n) return fail(std::move(n.error()));
  auto p = take(c, *n);
  if (!p) return fail(std::move(p.error()));
  return text::lossy(std::string_view(reinterpret_cast<const char*>(*p), *n));
}

// The fewest payload bytes one element of `id` can take; 0 for ids that are
// never read as elements.
std::size_t min_payload(std::uint8_t id) {
  // For example, a list (9) needs its element-type byte plus a 4-byte count, a compound (10) needs
  // at least its end byte, and a string (8) needs its 2-byte length.
  switch (id) {
    case 1: case 10: return 1;
    case 2: case 8: return 2;
    case 3: case 5: case 7: case 11: case 12: return 4;
    case 9: return 5;
    case 4: case 6: return 8;
    default: return 0;
  }
}

// What to reserve for `count` elements: never more than the unread bytes
// could hold, so a forged count in a small file reserves little.
std::size_t reserve_for(const NbtCursor& c, std::size_t count, std::size_t element_size) {
  if (element_size == 0) return 0;
  // For a count of 1,000,000 int32 values with 100 bytes unread, this reserves min(1000000, 4096,
  // 25) = 25.
  return std::min({count, kReserveCap, c.remaining() / element_size});
}

template <class T>
Result<T> read_number(NbtCursor& c) {
  using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                               std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                   std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
  // Loads an unsigned value of the same width, which bit_cast reinterprets: floats and doubles
  // from their bit patterns, signed integers as two's complement.
  auto raw = read_uint<U>(c);
  if (!raw) return fail(std::move(raw.error()));
  return std::bit_cast<T>(*raw);
}

template <class T>
Result<NbtTag> read_scalar(NbtCursor& c) {
  auto v = read_number<T>(c);
  if (!v) return fail(std::move(v.error()));
  return NbtTag{*v};
}

template <class T>
Result<NbtTag> read_array(NbtCursor& c) {
  auto n = read_length(c);
  if (!n) return fail(std::move(n.error()));
  std::vector<T> out;
  out.reserve(reserve_for(c, *n, sizeof(T)));
  for (std::size_t i = 0; i < *n; ++i) {
    auto v = read_number<T>(c);
    if (!v) return fail(std::move(v.error()));
    out.push_back(*v);
  }
  return NbtTag{std::move(out)};
}

Result<NbtTag> read_byte_array(NbtCursor& c) {
  auto n = read_length(c);
  if (!n) return fail(std::move(n.error()));
  auto p = take(c, *n);
  if (!p) return fail(std::move(p.error()));
  // `take` has already checked that all the bytes exist, so this allocation is at most the unread
  // size and needs no cap.
  std::vector<std::int8_t> out(*n);
  if (*n) std::memcpy(out.data(), *p, *n);
  return NbtTag{std::move(out)};
}

Result<NbtTag> read_list(NbtCursor& c, int depth) {
  auto element = read_uint<std::uint8_t>(c);
  if (!element) return fail(std::move(element.error()));
  auto n = read_length(c);
  if (!n) return fail(std::move(n.error()));
  NbtList list;
  // An element type of 0 gives an empty list whatever the count says, and no elements are read.
  if (*element == 0) return NbtTag{std::move(list)};
  list.element = *element;
  list.items.reserve(reserve_for(c, *n, min_payload(*element)));
  for (std::size_t i = 0; i < *n; ++i) {
    // Each element is one level deeper and checked against the same depth limit.
    auto item = read_tag(c, *element, depth + 1);
    if (!item) return fail(std::move(item.error()));
    list.items.push_back(std::move(*item));
  }
  return NbtTag{std::move(list)};
}

Result<NbtTag> read_compound(NbtCursor& c, int depth) {
  NbtCompound entries;
  for (;;) {
    auto id = read_uint<std::uint8_t>(c);
    if (!id) return fail(std::move(id.error()));
    // A 0 id ends the compound; data that runs out before it fails as truncated.
    if (*id == 0) return NbtTag{std::move(entries)};
    auto name = read_string(c);
    if (!name) return fail(std::move(name.error()));
    auto value = read_tag(c, *id, depth + 1);
    if (!value) return fail(std::move(value.error()));
    // A repeated name keeps the last value.
    entries.insert_or_assign(std::move(*name), std::move(*value));
  }
}

}  // namespace

std::optional<std::int64_t> NbtTag::integer() const {
  // Variant alternatives 0 to 3 hold the four integer widths; every other alternative gives
  // nullopt.
  switch (value.index()) {
    case 0: return std::get<std::int8_t>(value);
    case 1: return std::get<std::int16_t>(value);
    case 2: return std::get<std::int32_t>(value);
    case 3: return std::get<std::int64_t>(value);
    default: return std::nullopt;
  }
}

AppError nbt_error(std::string_view text) {
  return with_reason(error_new(ErrorKind::Parse, "level.dat: " + std::string(text)), "levelDat");
}

Result<NbtTag> read_tag(NbtCursor& cursor, std::uint8_t id, int depth) {
  // Checked before any byte is read; the root compound is at depth 0.
  if (depth > kNbtMaxDepth) return fail(nbt_error("too deep"));
  switch (id) {
    case 1: return read_scalar<std::int8_t>(cursor);
    case 2: return read_scalar<std::int16_t>(cursor);
    case 3: return read_scalar<std::int32_t>(cursor);
    case 4: return read_scalar<std::int64_t>(cursor);
    case 5: return read_scalar<float>(cursor);
    case 6: return read_scalar<double>(cursor);
    case 7: return read_byte_array(cursor);
    case 8: {
      auto s = read_string(cursor);
      if (!s) return fail(std::move(s.error()));
      return NbtTag{std::move(*s)};
    }
    case 9: return read_list(cursor, depth);
    case 10: return read_compound(cursor, depth);
    case 11: return read_array<std::int32_t>(cursor);
    case 12: return read_array<std::int64_t>(cursor);
    // Id 0, and any id above 12, is refused here.
    default: return fail(nbt_error("unknown tag " + std::to_string(id)));
  }
}

Result<NbtTag> read_level_dat(std::span<const std::uint8_t> bytes) {
  // At least the 8 header bytes plus the root's id byte.
  if (bytes.size() < 9) return fail(nbt_error("too short"));
  auto declared = load_le<std::uint32_t>(bytes.data() + 4);
  auto body = bytes.subspan(8);
  // A declared length shorter than the data trims the body; a longer one is ignored.
  if (declared < body.size()) body = body.first(declared);

  NbtCursor cursor{body, 0};
  auto root = read_uint<std::uint8_t>(cursor);
  if (!root) return fail(std::move(root.error()));
  if (*root != 10) return fail(nbt_error("root is not a compound"));
  // The root's name is read only to move past it.
  if (auto name = read_string(cursor); !name) return fail(std::move(name.error()));
  return read_tag(cursor, 10, 0);
}

Result<NbtTag> read_level_dat(std::string_view bytes) {
  // Views the same bytes as unsigned, without copying.
  return read_level_dat(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                      bytes.size()));
}

}  // namespace orv::bedrock
