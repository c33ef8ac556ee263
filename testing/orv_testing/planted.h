// What a test may put at a name the program writes, in place of its file:
// things that an open for writing would wait on (a FIFO waits for a reader)
// or be led elsewhere by (a link).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>
#include <vector>

#include "orv_testing/temp_dir.h"

namespace orv::testing {

struct Planted {
  const char* name;
  // Puts the thing at `at`; `elsewhere` is a file outside that a link may name.
  void (*plant)(const std::filesystem::path& at, const std::filesystem::path& elsewhere);
  std::filesystem::file_type type;  // what `symlink_status(at)` then reports
};

// A FIFO, links to a file, to /dev/zero and to nothing, a plain file and a folder.
inline const std::vector<Planted>& planted_kinds() {
  namespace fs = std::filesystem;
  static const std::vector<Planted> kinds = {
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       fs::file_type::fifo},
      {"a link to a file", [](const fs::path& at, const fs::path& to) { fs::create_symlink(to, at); },
       fs::file_type::symlink},
      {"a link to /dev/zero", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); },
       fs::file_type::symlink},
      {"a dangling link", [](const fs::path& at, const fs::path&) { fs::create_symlink("missing", at); },
       fs::file_type::symlink},
      {"a file", [](const fs::path& at, const fs::path&) { write_file(at, "old"); }, fs::file_type::regular},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directories(at / "inner"); },
       fs::file_type::directory},
  };
  return kinds;
}

// The text of the file outside that `plant_at` leaves for links to name.
inline constexpr const char* kElsewhereText = "outside";

// Writes `folder`/elsewhere, then puts `kind` at `at`.
inline void plant_at(const Planted& kind, const std::filesystem::path& at, const std::filesystem::path& folder) {
  write_file(folder / "elsewhere", kElsewhereText);
  kind.plant(at, folder / "elsewhere");
}

// Runs `fn` and gives its result. When it is still running after 30 s the
// test fails and the FIFO at `fifo` is opened for reading, which lets a
// waiting open go on, so that the test ends instead of hanging.
template <class F>
auto unless_held_by_fifo(const std::filesystem::path& fifo, F fn) -> decltype(fn()) {
  auto running = std::async(std::launch::async, std::move(fn));
  if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting after 30 s: held by the FIFO " << fifo;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    running.wait();
    if (reader >= 0) ::close(reader);
  }
  return running.get();
}

// Lets an open for reading that waits at the FIFO `fifo` for a writer go on:
// the FIFO is opened for writing, without waiting, and closed at once, so the
// reader finds it empty. Does nothing when no reader waits there.
inline void let_fifo_reader_go(const std::filesystem::path& fifo) {
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
}

// Runs `fn` and gives its result. When it is still running after 30 s the
// test fails and the readers waiting at the FIFO `fifo` are let go until `fn`
// ends (it may open the FIFO more than once), so that the test ends instead
// of hanging.
template <class F>
auto unless_reading_held_by_fifo(const std::filesystem::path& fifo, F fn) -> decltype(fn()) {
  auto running = std::async(std::launch::async, std::move(fn));
  if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting after 30 s: held by reading the FIFO " << fifo;
    do let_fifo_reader_go(fifo);
    while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
  }
  return running.get();
}

}  // namespace orv::testing
