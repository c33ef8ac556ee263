// Reading little-endian NBT, the format of a world's level.dat.
//
// The input is untrusted: every read is bounded by the buffer, nothing is
// allocated for a count before the bytes behind it could exist, nesting is
// limited, and every failure is one Parse error "level.dat: <text>" with the
// reason "levelDat".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orv/net/error.h"

namespace orv::bedrock {

struct NbtTag;

// Entries by name, ordered by name; a repeated name keeps its last value.
using NbtCompound = std::map<std::string, NbtTag, std::less<>>;

struct NbtList {
  std::uint8_t element = 0;  // tag id of the elements; 0 for an empty list
  std::vector<NbtTag> items;

  bool operator==(const NbtList&) const;
};

// One value; the variant's index + 1 is the NBT tag id (1 Byte ... 12 LongArray).
struct NbtTag {
  std::variant<std::int8_t, std::int16_t, std::int32_t, std::int64_t, float, double,
               std::vector<std::int8_t>, std::string, NbtList, NbtCompound,
               std::vector<std::int32_t>, std::vector<std::int64_t>>
      value;

  std::uint8_t id() const { return static_cast<std::uint8_t>(value.index() + 1); }
  // Byte, Short, Int or Long widened with its sign; nothing for other variants.
  std::optional<std::int64_t> integer() const;
  const NbtCompound* compound() const { return std::get_if<NbtCompound>(&value); }
  const NbtList* list() const { return std::get_if<NbtList>(&value); }
  const std::string* string() const { return std::get_if<std::string>(&value); }

  bool operator==(const NbtTag&) const = default;
};

inline bool NbtList::operator==(const NbtList&) const = default;

// The buffer being read and the position in it.
struct NbtCursor {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;

  std::size_t remaining() const { return data.size() - pos; }
};

// Deepest level at which a payload is still read (the root compound is 0).
inline constexpr int kNbtMaxDepth = 64;

// Parse error "level.dat: <text>", reason "levelDat".
AppError nbt_error(std::string_view text);

// One payload of tag `id` at `depth`.
Result<NbtTag> read_tag(NbtCursor& cursor, std::uint8_t id, int depth);

// The root compound of a level.dat file (8-byte header, then one named tag).
Result<NbtTag> read_level_dat(std::span<const std::uint8_t> bytes);
Result<NbtTag> read_level_dat(std::string_view bytes);

}  // namespace orv::bedrock
