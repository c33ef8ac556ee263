// Linux implementation of the basic platform services.
#include <cerrno>
#include <cstdio>

#include "orv/bedrock/env.h"
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/platform/platform.h"

namespace orv::bedrock {

// Reads the variable through env_value; home_folder and user_name call this first and fall back to
// the password database only when it gives nothing valid.
std::optional<std::string> Platform::env(std::string_view name) const { return env_value(name); }

std::error_code Platform::rename(const std::filesystem::path& from, const std::filesystem::path& to) const {
  // errno is read right after the failing call, before anything else can change it; this plain
  // rename replaces an existing target.
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
  return {};
}

std::error_code Platform::rename_noreplace(const std::filesystem::path& from,
                                           const std::filesystem::path& to) const {
  return bedrock::rename_noreplace(from, to);
}

void Platform::unpacking_file(const std::filesystem::path&) const {}

void Platform::copying_file(const std::filesystem::path&) const {}

const Platform& system_platform() {
  // A function-local static, built once on the first call and shared by every caller for the rest
  // of the program.
  static const Platform real;
  return real;
}

}  // namespace orv::bedrock
