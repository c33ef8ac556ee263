#include "runtime/blocking_pool.h"

#include <system_error>

namespace orv::app {

BlockingPool::BlockingPool(std::chrono::milliseconds idle_keep) : idle_keep_(idle_keep) {}

BlockingPool::~BlockingPool() {
  std::unique_lock hold(lock_);
  stopping_ = true;
  wake_.notify_all();
  gone_.wait(hold, [this] { return running_.empty(); });
  hold.unlock();
  join_ended();
}

void BlockingPool::join_ended() {
  Threads ended;
  {
    std::lock_guard hold(lock_);
    ended.splice(ended.end(), ended_);
  }
  // Each has left `work` and is only finishing; its per-thread state is
  // released by the time `join` returns.
  for (auto& thread : ended) thread.join();
}

bool BlockingPool::submit(Job& job) {
  join_ended();
  std::unique_lock hold(lock_);
  if (stopping_) return false;
  try {
    queue_.push_back(std::move(job));
  } catch (...) {
    return false;  // the deque is unchanged and `job` still holds the work
  }
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return true;
  }
  try {
    // The thread's handle is in place before it can take the lock and run.
    auto self = running_.emplace(running_.end());
    try {
      *self = std::thread(&BlockingPool::work, this, self);
    } catch (...) {
      running_.erase(self);
      throw;
    }
    return true;
  } catch (...) {
    if (!running_.empty()) return true;  // a running thread picks it up later
    job = std::move(queue_.back());
    queue_.pop_back();
    return false;
  }
}

std::size_t BlockingPool::threads() const {
  std::lock_guard hold(lock_);
  return running_.size();
}

void BlockingPool::work(Threads::iterator self) {
  std::unique_lock hold(lock_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke = wake_.wait_for(hold, idle_keep_, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;  // idle for too long: this thread is not needed
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    hold.unlock();
    job();
    job = nullptr;  // release what the job owned before counting it done
    hold.lock();
  }
  // Whoever submits next, or the destructor, joins this thread.
  ended_.splice(ended_.end(), running_, self);
  if (running_.empty()) gone_.notify_all();
}

}  // namespace orv::app
