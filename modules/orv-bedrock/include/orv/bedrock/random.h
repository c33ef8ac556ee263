// Cheap unpredictable values for temporary names and ids (not cryptographic).
#pragma once

#include <cstdint>
#include <string>

namespace orv::bedrock {

std::uint64_t random_u64();

// 12 characters of A-Z, a-z, 0-9.
std::string random_world_id();

}  // namespace orv::bedrock
