/*
 * Produces per-thread random 64-bit values and short random world ids. On a thread's first call,
 * that thread draws a 128-bit key from getrandom, or from the clock and a stack address if
 * getrandom fails. random_u64 hashes the wall-clock nanoseconds and the process id under that key
 * with SipHash-1-3, then advances the key. random_world_id turns fourteen such values into twelve
 * base-62 characters.
 */
#include "orv/bedrock/random.h"

#include <sys/random.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>

namespace orv::bedrock {

namespace {

// SipHash-1-3 over a short message with a 128-bit key.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const unsigned char* msg, std::size_t len) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0, v1 = 0x646f72616e646f6dULL ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0, v3 = 0x7465646279746573ULL ^ k1;
  auto round = [&] {
    v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
    v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
  };
  // Packs `n` bytes from `at` into one word, little-endian, with the first byte lowest; when `n`
  // is under 8 the high bytes stay zero.
  auto word = [&](std::size_t at, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{msg[at + i]} << (8 * i);
    return m;
  };
  // Rounds `len` down to whole words: for the 20-byte message, `full` is 16, so two words are
  // compressed and 4 bytes are left for the last word.
  std::size_t full = len / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) {
    auto m = word(i, 8);
    v3 ^= m, round(), v0 ^= m;
  }
  // The last word holds the leftover bytes low and `len` mod 256 in the top byte; for 20 bytes the
  // top byte is 0x14.
  auto last = word(full, len - full) | (std::uint64_t{len & 0xFF} << 56);
  v3 ^= last, round(), v0 ^= last;
  v2 ^= 0xFF;
  round(), round(), round();
  return v0 ^ v1 ^ v2 ^ v3;
}

struct ThreadKeys {
  std::uint64_t k0 = 0, k1 = 0;
  ThreadKeys() {
    std::uint64_t keys[2]{};
    // The OS source practically never fails; fall back to the clock if it does.
    if (getrandom(keys, sizeof keys, 0) != static_cast<ssize_t>(sizeof keys)) {
      // Reached only when getrandom fails or returns fewer than 16 bytes.
      keys[0] = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      keys[1] = reinterpret_cast<std::uintptr_t>(&keys);
    }
    k0 = keys[0], k1 = keys[1];
  }
};

}  // namespace

std::uint64_t random_u64() {
  // Built once per thread on its first call, so threads never share or lock these keys.
  thread_local ThreadKeys keys;
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  unsigned char msg[20]{};
  // A clock reading before 1970 is clamped to 0 rather than cast from a negative value.
  std::uint64_t low = nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
  for (int i = 0; i < 8; ++i) msg[i] = static_cast<unsigned char>(low >> (8 * i));  // high half stays 0
  auto pid = static_cast<std::uint32_t>(::getpid());
  // The process id goes into bytes 16 to 19, little-endian.
  for (int i = 0; i < 4; ++i) msg[16 + i] = static_cast<unsigned char>(pid >> (8 * i));
  auto value = siphash13(keys.k0, keys.k1, msg, sizeof msg);
  // Bumping k0 changes the key for the next call, so two calls that read the same nanosecond still
  // hash differently.
  ++keys.k0;
  return value;
}

std::string random_world_id() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t a = random_u64(), b = random_u64();
  std::uint64_t x = a ^ std::rotl(b, 17);
  std::string id;
  for (int i = 0; i < 12; ++i) {
    // `x % 62` is always 0 to 61, which indexes only letters and digits and never the closing NUL.
    id += kAlphabet[x % 62];
    // Mixing a fresh value into the quotient gives each of the twelve characters new randomness.
    x = (x / 62) ^ random_u64();
  }
  return id;
}

}  // namespace orv::bedrock
