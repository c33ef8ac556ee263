// The pool that runs blocking jobs (file work, synchronous requests, dialogs).
//
// It grows: a job that finds no idle thread gets a new one, so a job that
// hangs holds only its own thread and never delays another job. Threads that
// stay idle for a while end again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::app {

class BlockingPool {
 public:
  using Job = std::move_only_function<void()>;

  explicit BlockingPool(std::chrono::milliseconds idle_keep = std::chrono::seconds(30));
  // Waits for the running jobs and ends every thread.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job` and makes sure a thread will run it. On failure (no memory,
  // no thread could be started) `job` is left with the caller and false is
  // returned.
  bool submit(Job& job);

  // Threads now alive (tests).
  std::size_t threads() const;

 private:
  void work();

  const std::chrono::milliseconds idle_keep_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable gone_;
  std::deque<Job> queue_;
  std::size_t idle_ = 0;
  std::size_t alive_ = 0;
  bool stopping_ = false;
};

}  // namespace orv::app
