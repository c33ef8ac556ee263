/*
 * Every spawned task and blocking job is counted in `active_` under `activity_lock_`, which lets
 * `wait_idle` and `stop` wait for all of them. The io_context workers run the coroutines, and
 * `pool_` runs the jobs.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace orv::app {

AppError detail::job_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return error_new(ErrorKind::Other, "blocking job failed: out of memory");
  } catch (const std::exception& e) {
    return error_new(ErrorKind::Other, std::string("blocking job failed: ") + e.what());
  } catch (...) {
    return error_new(ErrorKind::Other, "blocking job failed");
  }
}

Runtime::Runtime(unsigned workers) : guard_(io_.get_executor()) {
  workers = std::max(1u, workers);
  workers_.reserve(workers);
  // Each worker stays in `io_.run` until `stop`, because `guard_` keeps the context from running
  // out of work.
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::begin() {
  std::lock_guard hold(activity_lock_);
  ++active_;
}

void Runtime::end() {
  std::lock_guard hold(activity_lock_);
  if (--active_ == 0) idle_.notify_all();
}

void Runtime::spawn(asio::awaitable<void> task) {
  {
    std::lock_guard hold(activity_lock_);
    // Checked under the counting lock, so no task is counted after `stop` has set `stopped_`.
    if (stopped_) return;
    ++active_;
  }
  try {
    asio::co_spawn(io_, std::move(task), [this](std::exception_ptr) { end(); });
  } catch (...) {
    end();
    throw;
  }
}

bool Runtime::detach_blocking(std::move_only_function<void()> fn) {
  begin();
  BlockingPool::Job job = [this, fn = std::move(fn)]() mutable {
    try {
      fn();
    } catch (...) {
      // A background job's failure reaches nobody.
    }
    // What `fn` owns is destroyed before the count drops, so `wait_idle` never returns while it is
    // still alive.
    fn = nullptr;
    end();
  };
  if (pool_.submit(job)) return true;
  // `submit` left the job with this call; undoing the count keeps `wait_idle` from waiting for
  // work that never runs.
  end();
  return false;
}

void Runtime::wait_idle() {
  std::unique_lock hold(activity_lock_);
  idle_.wait(hold, [this] { return active_ == 0; });
}

bool Runtime::wait_idle_for(std::chrono::milliseconds bound) {
  std::unique_lock hold(activity_lock_);
  return idle_.wait_for(hold, bound, [this] { return active_ == 0; });
}

void Runtime::shutdown() { stop(std::nullopt); }

bool Runtime::shutdown_within(std::chrono::milliseconds bound) { return stop(bound); }

bool Runtime::stop(std::optional<std::chrono::milliseconds> bound) {
  {
    std::unique_lock hold(activity_lock_);
    // After a timed-out stop `workers_` is still full, so calling again waits again.
    if (stopped_ && workers_.empty()) return true;
    stopped_ = true;
    auto idle = [this] { return active_ == 0; };
    if (!bound) idle_.wait(hold, idle);
    else if (!idle_.wait_for(hold, *bound, idle)) return false;
  }
  guard_.reset();
  io_.stop();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
  return true;
}

}  // namespace orv::app
