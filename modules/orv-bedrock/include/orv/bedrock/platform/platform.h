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

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "orv/bedrock/platform/folder_identity.h"
#include "orv/bedrock/platform/process.h"
#include "orv/net/error.h"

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
  // Creates a folder with all missing parents (the folder steps of a profile switch).
  virtual std::error_code create_directories(const std::filesystem::path& path) const;
  // Removes a file, or a folder with everything below it (links are removed,
  // never followed); a path that does not exist is no failure.
  virtual std::error_code remove_all(const std::filesystem::path& path) const;
  // Flushes the entries of `folder` to the disk, so that the renames into and
  // out of it outlast a power cut; the system's failure, if any.
  virtual std::error_code sync_folder(const std::filesystem::path& folder) const;
  // Flushes everything of the volume holding `path` that is not yet on the
  // disk (a copy made file by file is then whole there); the system's failure.
  virtual std::error_code sync_volume(const std::filesystem::path& path) const;
  // The identity of the real folder at `path` (a link at its last name is
  // not followed): its device and inode, with the marks the file system
  // keeps (each none where it keeps none). None when nothing, or something
  // other than a folder, is there.
  virtual std::optional<FolderIdentity> folder_identity(const std::filesystem::path& path) const;
  // Whether a rename between the two places stays on one volume, never a copy;
  // a place that does not exist yet counts by its nearest existing parent.
  virtual bool same_volume(const std::filesystem::path& a, const std::filesystem::path& b) const;

  // Bytes free for the calling user on the volume holding `path` (quotas
  // honoured); none when the query fails.
  virtual std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path) const;
  // The user's home folder and login name, scrubbed from problem reports;
  // none when unknown.
  virtual std::optional<std::string> home_folder() const;
  virtual std::optional<std::string> user_name() const;

  // Runs a program with no standard input, capturing its standard output and
  // dropping its standard error. The output only when the program ended with
  // exit code 0 within the time-out; a program still running then is killed.
  virtual std::optional<std::string> run_captured(const CapturedCommand& command) const;
  // The shell's "open" of a target (with parameters for a program target):
  // a value above 32 when it was handed over, else a failure code.
  virtual std::int64_t shell_execute(std::string_view target,
                                     const std::optional<std::string>& parameters) const;
  // Starts a program (found on the search path) with an argument vector,
  // never through a shell, without a console window and without waiting for
  // it; the system's failure when it could not be started.
  virtual std::error_code start_program(const std::string& program, const std::vector<std::string>& arguments) const;
  // Opens a web page with the system's URL handler (a program started with
  // the link as one argument); fails as `start_program`.
  virtual std::error_code open_url(std::string_view url) const;

  // All running processes, in the system's order; empty when none can be listed.
  virtual std::vector<ProcessEntry> process_snapshot() const;

  // Starts the verified update installer with `argv` (its path first), never
  // through a shell, without a console window and without waiting for it.
  // Process with the system's text when it cannot be started; Unsupported
  // where this build cannot install updates (Linux).
  virtual Status start_installer(const std::vector<std::string>& argv) const;

  // Told of each file an unpack has just created, before its bytes are
  // written; does nothing here. A test ends the process at one of them to see
  // what an unpack cut short leaves behind.
  virtual void unpacking_file(const std::filesystem::path& file) const;
  // Told of each file a copy of a folder tree is about to write (`copy_dir`
  // with this platform); does nothing here. A test ends the process at one of
  // them to see what a copy cut short leaves behind.
  virtual void copying_file(const std::filesystem::path& file) const;

  // The entry of `folder` whose name equals `name` ignoring ASCII letter case,
  // as the game's file system matches names (an exact match first); none when
  // there is no such entry. Packages name files in any case (MANIFEST.JSON).
  virtual std::optional<std::filesystem::path> find_entry_nocase(const std::filesystem::path& folder,
                                                                 std::string_view name) const;
};

// The implementation for the system this program was built for.
const Platform& system_platform();

}  // namespace orv::bedrock
