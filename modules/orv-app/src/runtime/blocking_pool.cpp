#include "runtime/blocking_pool.h"

#include <system_error>

namespace orv::app {

BlockingPool::BlockingPool(std::chrono::milliseconds idle_keep) : idle_keep_(idle_keep) {}

BlockingPool::~BlockingPool() {
  std::unique_lock hold(lock_);
  stopping_ = true;
  wake_.notify_all();
  gone_.wait(hold, [this] { return alive_ == 0; });
}

bool BlockingPool::submit(Job& job) {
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
    std::thread(&BlockingPool::work, this).detach();
    ++alive_;
    return true;
  } catch (...) {
    if (alive_ > 0) return true;  // a running thread picks it up later
    job = std::move(queue_.back());
    queue_.pop_back();
    return false;
  }
}

std::size_t BlockingPool::threads() const {
  std::lock_guard hold(lock_);
  return alive_;
}

void BlockingPool::work() {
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
  --alive_;
  if (alive_ == 0) gone_.notify_all();
}

}  // namespace orv::app
