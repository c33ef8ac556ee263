/*
 * Answers the two pickers through the host's native dialog with their filters, and reads the
 * ORVB_TEST_PICK_FILE override.
 */
#include "bodies/pickers.h"

#include <cstdlib>

#include "orv/net/text.h"

namespace orv::app {

namespace {

// The chosen path becomes display text; a cancelled dialog gives none.
std::optional<std::string> pick(Host& host, const FileFilter& filter) {
  auto chosen = host.pick_file(filter);
  if (!chosen) return std::nullopt;
  return text::path_text(*chosen);
}

}  // namespace

std::optional<std::string> test_pick_file() {
  // Not the platform's env(): that one treats an empty value as unset.
  const char* value = std::getenv("ORVB_TEST_PICK_FILE");
  if (!value || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

FileFilter package_filter() {
  // Extensions are given without leading dots.
  return {"Minecraft package", {"mcpack", "mcaddon", "mcworld", "mctemplate", "zip"}};
}

FileFilter world_filter() {
  return {"Minecraft world", {"mcworld"}};
}

std::optional<std::string> pick_package_blocking(Host& host) {
  return pick(host, package_filter());
}

std::optional<std::string> pick_world_file_blocking(Host& host) {
  return pick(host, world_filter());
}

}  // namespace orv::app
