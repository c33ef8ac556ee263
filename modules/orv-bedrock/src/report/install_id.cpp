// The per-installation id kept in the app data folder.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "orv/bedrock/random.h"
#include "orv/bedrock/report.h"
#include "orv/net/file_read.h"
#include "orv/net/file_write.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

constexpr std::uint64_t kGoldenRatio = 0x9e3779b97f4a7c15ULL;

// Two values from the system's secure random source. The id places the
// installation in an update rollout bucket, so it must not be guessable.
void secure_pair(std::uint64_t& a, std::uint64_t& b) {
  std::uint64_t values[2]{};
  auto* bytes = reinterpret_cast<unsigned char*>(values);
  std::size_t filled = 0;
  while (filled < sizeof values) {
    ssize_t got = ::getrandom(bytes + filled, sizeof values - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled < sizeof values) {
    // No secure source at all (a kernel without getrandom): the id must still exist.
    values[0] ^= random_u64();
    values[1] ^= random_u64();
  }
  a = values[0];
  b = values[1];
}

std::string hex16(std::uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

std::optional<std::string> stored_id(const std::filesystem::path& file) {
  // 32 digits; a file much larger than that is no id.
  auto content = read_file_capped(file, 4096);
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  std::string id = text::trim(*content);
  if (id.size() != 32) return std::nullopt;
  for (char& c : id) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return id;
}

}  // namespace

std::string load_or_create_install_id(const std::filesystem::path& folder) {
  // Guards the one `install-id` file: two tasks asking at once get one id.
  static std::mutex file_lock;
  std::lock_guard guard(file_lock);
  const auto file = folder / "install-id";
  if (auto id = stored_id(file)) return *id;
  std::uint64_t a = 0, b = 0;
  secure_pair(a, b);
  b ^= kGoldenRatio;
  std::string id = hex16(a) + hex16(b);
  // Replaced, never opened: a FIFO at the name would hold the open, and this
  // lock with it. A failure to store it only means a new id next time.
  (void)atomic_write(file, id);
  return id;
}

}  // namespace orv::bedrock
