// The services of the operating system that the game integration uses.
//
// Everything the system asks of Windows (package listing through PowerShell,
// known folders, ShellExecute, explorer.exe, process snapshots, disk space)
// goes through this one interface. The portable code keeps the behaviour
// (argument building, checks, parsing); an implementation only makes the
// system call. Each method's default body is this build's implementation
// (src/platform/*_linux.cpp; a Windows build supplies *_windows.cpp), so a
// test substitutes only the calls it records or fakes by overriding them.
//
// Operations are passed a `const Platform&`; `system_platform()` is the real one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orv::bedrock {

class Platform {
 public:
  virtual ~Platform() = default;

  // An environment variable; set but empty counts as unset.
  virtual std::optional<std::string> env(std::string_view name) const;

  // Renames, replacing an existing file at `to` (the rename of atomic moves).
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // Renames only when `to` does not exist.
  virtual std::error_code rename_noreplace(const std::filesystem::path& from,
                                           const std::filesystem::path& to) const;
};

// The implementation for the system this program was built for.
const Platform& system_platform();

}  // namespace orv::bedrock
