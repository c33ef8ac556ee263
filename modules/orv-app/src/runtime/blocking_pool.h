// The pool that runs blocking jobs (file work, synchronous requests, dialogs).
//
// It grows: a job that finds no idle thread gets a new one, so a job that
// hangs holds only its own thread and never delays another job. Threads that
// stay idle for a while end again. Every thread is joined, never detached:
// the libraries the jobs use (OpenSSL, libcurl, the resolver) keep state per
// thread that is released only when the thread has ended, so nothing of a
// thread outlives the pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace orv::app {

class BlockingPool {
 public:
  using Job = std::move_only_function<void()>;

  explicit BlockingPool(std::chrono::milliseconds idle_keep = std::chrono::seconds(30));
  // Waits for the running jobs, then ends and joins every thread.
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
  using Threads = std::list<std::thread>;

  void work(Threads::iterator self);
  // Joins the threads that have ended since the last call.
  void join_ended();

  const std::chrono::milliseconds idle_keep_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable gone_;
  std::deque<Job> queue_;
  Threads running_;  // one per thread in `work`
  Threads ended_;    // moved here by the thread itself as it leaves `work`
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orv::app
