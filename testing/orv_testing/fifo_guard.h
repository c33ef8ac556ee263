// Calls that a FIFO in a file's place could hold up for good: a writer's open
// of a FIFO waits until a reader comes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>

namespace orv::testing {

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

}  // namespace orv::testing
