// The device identity: read from `device-id`, or made from the system's
// secure random source and stored there.
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <random>

#include "orv/content/hub_client.h"
#include "orv/net/file_read.h"
#include "orv/net/file_write.h"
#include "orv/net/text.h"

namespace orv::content {

namespace {

bool accepted(std::string_view id) {
  return id.size() >= 8 && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

std::optional<std::string> read_existing(const std::filesystem::path& file) {
  // At most 64 characters; a file much larger than that is no id.
  auto content = read_file_capped(file, 4096);
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  std::string id = text::trim(*content);
  if (!accepted(id)) return std::nullopt;
  return id;
}

// Twelve bytes from the kernel's random source; the standard library's
// device only when that source is unavailable.
std::array<unsigned char, 12> random_bytes() {
  std::array<unsigned char, 12> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      std::random_device device;
      for (; filled < bytes.size(); ++filled) bytes[filled] = static_cast<unsigned char>(device());
    }
  }
  return bytes;
}

}  // namespace

std::string load_or_create_device_id(const std::filesystem::path& data_dir) {
  const auto file = data_dir / "device-id";
  if (auto existing = read_existing(file)) return *existing;
  const auto bytes = random_bytes();
  std::string id = "orv-" + text::hex_lower(bytes.data(), bytes.size());
  // Replaced, never opened: a FIFO at the name would hold the open, and the
  // catalogue client's lock with it. A failure to store it only means a new
  // identity next time.
  (void)atomic_write(file, id);
  return id;
}

}  // namespace orv::content
