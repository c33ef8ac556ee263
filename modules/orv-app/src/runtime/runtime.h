// The asynchronous runtime of the command tasks: a small worker pool that runs
// the task coroutines, and the growable blocking pool for their file work.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "orv/net/error.h"
#include "runtime/blocking_pool.h"

namespace orv::app {

namespace detail {

template <class R>
struct Flatten {
  using type = Result<R>;
};
template <class T>
struct Flatten<Result<T>> {
  using type = Result<T>;
};

// The error of a blocking job that did not complete.
AppError job_failure(std::exception_ptr failure);

}  // namespace detail

class Runtime {
 public:
  // `workers` threads run the task coroutines (at least one).
  explicit Runtime(unsigned workers);
  // Waits for every task and job (`shutdown`).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context::executor_type executor() { return io_.get_executor(); }

  // Starts `task` on the worker pool, detached; `wait_idle` waits for it.
  // Exceptions that escape it are dropped (the task frame catches its own).
  void spawn(asio::awaitable<void> task);

  // Runs `fn` on the blocking pool, detached, counted by `wait_idle`.
  // False when it could not be started.
  bool detach_blocking(std::move_only_function<void()> fn);

  template <class F>
  using BlockingResult = typename detail::Flatten<std::invoke_result_t<F&>>::type;

  // Runs `job` on the blocking pool and resumes the awaiting task on its own
  // executor when it ended. See `TaskCall::blocking`.
  template <class F>
  asio::awaitable<BlockingResult<F>> blocking(F job);

  // Blocks until no task and no job is running.
  void wait_idle();
  // The same for at most `bound`; true when nothing is running any more.
  bool wait_idle_for(std::chrono::milliseconds bound);
  // `wait_idle`, then stops the workers. Later spawns are dropped.
  void shutdown();
  // `shutdown`, waiting at most `bound` for the running tasks and jobs. True
  // when they all ended and the workers are stopped; false past the bound,
  // with everything left running (later spawns are dropped all the same).
  bool shutdown_within(std::chrono::milliseconds bound);

  BlockingPool& pool() { return pool_; }

 private:
  void begin();
  void end();
  // Drops later spawns, waits for the running work (at most `bound`, when
  // given), then stops the workers; false when the bound passed first.
  bool stop(std::optional<std::chrono::milliseconds> bound);

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> workers_;
  BlockingPool pool_;

  std::mutex activity_lock_;
  std::condition_variable idle_;
  std::size_t active_ = 0;
  bool stopped_ = false;
};

template <class F>
asio::awaitable<Runtime::BlockingResult<F>> Runtime::blocking(F job) {
  using Out = BlockingResult<F>;
  auto initiate = [this](auto handler, F work) {
    auto executor = asio::get_associated_executor(handler, io_.get_executor());
    begin();
    std::move_only_function<void()> run = [this, handler = std::move(handler), work = std::move(work),
                                           executor]() mutable {
      // The job's own values are released here, before the task resumes.
      Out out = [](F job) -> Out {
        try {
          if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            job();
            return Out{};
          } else {
            return Out(job());
          }
        } catch (...) {
          return fail(detail::job_failure(std::current_exception()));
        }
      }(std::move(work));
      asio::post(executor, [handler = std::move(handler), out = std::move(out)]() mutable {
        std::move(handler)(std::move(out));
      });
      end();
    };
    if (!pool_.submit(run)) {
      // The pool could not take it: the job counts as failed, and runs never.
      end();
      throw std::bad_alloc();
    }
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Out)>(
      std::move(initiate), asio::use_awaitable, std::move(job));
}

}  // namespace orv::app
