// For tests that end a process in the middle of an operation: a platform that
// ends it at one chosen file-system call, a forked child to run it in, and a
// folder in memory for the trees it works on.
#pragma once

#include <unistd.h>

#include <functional>

#include "orv_testing/child.h"
#include "orv_testing/temp_dir.h"
#include "profiles_fixture.h"

namespace orv::bedrock::profiles_test {

enum class When { Before, After };

// Calls `end` (which must not return) at its `at`-th file-system call
// (renames, folder creation and removal, name look-ups, each file an unpack
// creates), before or after performing it; `at` -1 only counts.
class StepPlatform : public NoEnvPlatform {
 public:
  StepPlatform(int at, When when, void (*end)()) : at_(at), when_(when), end_(end) {}
  std::error_code rename(const fs::path& from, const fs::path& to) const override {
    return step([&] { return Platform::rename(from, to); });
  }
  std::error_code rename_noreplace(const fs::path& from, const fs::path& to) const override {
    return step([&] { return Platform::rename_noreplace(from, to); });
  }
  std::error_code create_directories(const fs::path& path) const override {
    return step([&] { return Platform::create_directories(path); });
  }
  std::error_code remove_all(const fs::path& path) const override {
    return step([&] { return Platform::remove_all(path); });
  }
  void unpacking_file(const fs::path&) const override {
    step([] { return std::error_code(); });
  }
  std::optional<fs::path> find_entry_nocase(const fs::path& folder, std::string_view name) const override {
    std::optional<fs::path> found;
    step([&] {
      found = Platform::find_entry_nocase(folder, name);
      return std::error_code();
    });
    return found;
  }
  int calls() const { return calls_; }

 protected:
  std::error_code step(const std::function<std::error_code()>& op) const {
    int n = calls_++;
    if (n == at_ && when_ == When::Before) end_();
    auto ec = op();
    if (n == at_ && when_ == When::After) end_();
    return ec;
  }

 private:
  int at_;
  When when_;
  void (*end_)();
  mutable int calls_ = 0;
};

// A fresh folder for one tree, in memory where the machine offers a
// memory-backed folder. A killed process loses nothing the kernel already
// holds, so the flushes to disk of the operations under test add nothing to
// what these tests check, while on a busy machine they cost most of the run.
class MemoryTempDir : public orv::testing::TempDir {
 public:
  MemoryTempDir() : TempDir(memory_backed_base()) {}

 private:
  static fs::path memory_backed_base() {
    const fs::path shm = "/dev/shm";
    std::error_code ec;
    if (fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) return shm;
    return fs::temp_directory_path();
  }
};

using orv::testing::in_child;

}  // namespace orv::bedrock::profiles_test
