// Linux: the shell's "open" is xdg-open, started with an argument vector.
#include <sys/wait.h>

#include <thread>

#include "orv/bedrock/platform/platform.h"
#include "orv/net/text.h"
#include "spawn_linux.h"

namespace orv::bedrock {

namespace {

// xdg-open's own answer comes quickly; an opener still running after this has
// taken the target over, as the shell's open does.
constexpr auto kOpenerAnswer = std::chrono::seconds(2);

// Targets that only Windows can open fail as an unknown program or an
// unregistered protocol would there, so the callers' fallbacks run.
std::optional<std::int64_t> windows_only(std::string_view target, const std::optional<std::string>& parameters) {
  if (text::iequals_ascii(target, "explorer.exe")) return kShellFileNotFound;
  if (text::ascii_lower(target.substr(0, 17)) == "ms-windows-store:") return kShellNoAssociation;
  // xdg-open takes one target and no parameters for it.
  if (parameters && !parameters->empty()) return kShellNoAssociation;
  return std::nullopt;
}

std::int64_t opener_result(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return kShellOpenOk;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return kShellFileNotFound;
  return kShellNoAssociation;
}

}  // namespace

std::int64_t Platform::shell_execute(std::string_view target, const std::optional<std::string>& parameters) const {
  if (auto code = windows_only(target, parameters)) return *code;
  // A leading "-" would be read as one of xdg-open's options.
  std::string argument = target.starts_with('-') ? "./" + std::string(target) : std::string(target);
  auto pid = linux_spawn::spawn("xdg-open", {std::move(argument)}, {});
  if (!pid) return kShellNoAssociation;
  if (auto status = linux_spawn::wait_until(*pid, std::chrono::steady_clock::now() + kOpenerAnswer))
    return opener_result(*status);
  const pid_t child = *pid;
  std::thread([child] {
    int status = 0;
    ::waitpid(child, &status, 0);
  }).detach();
  return kShellOpenOk;
}

}  // namespace orv::bedrock
