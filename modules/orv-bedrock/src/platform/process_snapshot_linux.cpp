// Linux: the running processes from /proc, named by their executable's full
// file name (the kernel's `comm` is cut to 15 characters).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "orv/bedrock/platform/platform.h"

namespace orv::bedrock {

namespace {

namespace fs = std::filesystem;

// The last component of a path written with "/" or "\" (Windows programs under Wine).
std::string last_component(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::uint32_t> pid_of(const std::string& name) {
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(name.c_str(), &end, 10);
  if (value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::string exe_link_name(const fs::path& process) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(process / "exe", ec);
  if (ec) return {};
  std::string name = target.filename().string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return name;
}

std::string first_argument_name(const fs::path& process) {
  std::FILE* file = std::fopen((process / "cmdline").c_str(), "rb");
  if (!file) return {};
  char buffer[4096];
  const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  const std::string_view arguments(buffer, got);
  return last_component(arguments.substr(0, arguments.find('\0')));
}

}  // namespace

std::vector<ProcessEntry> Platform::process_snapshot() const {
  std::vector<ProcessEntry> processes;
  std::error_code ec;
  fs::directory_iterator it("/proc", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto pid = pid_of(it->path().filename().string());
    if (!pid) continue;
    // The link is unreadable for other users' processes; their first argument still names them.
    std::string name = exe_link_name(it->path());
    if (name.empty()) name = first_argument_name(it->path());
    if (!name.empty()) processes.push_back({*pid, std::move(name)});
  }
  return processes;
}

}  // namespace orv::bedrock
