// The responder, the growable blocking pool and the task frame.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <new>
#include <stdexcept>

#include "commands/commands.h"
#include "dispatch/task_frame.h"
#include "runtime/runtime.h"

namespace orv::app {
namespace {

using namespace std::chrono_literals;

TEST(ResponderTest, AnswersExactlyOnce) {
  std::vector<Answer> got;
  {
    Responder r([&](Answer a) { got.push_back(std::move(a)); });
    r.ok("1");
    r.plain("again");
    r.error(error_new(ErrorKind::Io, "and again"));
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], ok_answer("1"));
}

TEST(ResponderTest, ADroppedOrReplacedResponderAnswersTheFixedOtherError) {
  const Answer dropped = error_answer(error_new(ErrorKind::Other, std::string(kDroppedAnswerText)));
  std::vector<Answer> got;
  { Responder r([&](Answer a) { got.push_back(std::move(a)); }); }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], dropped);
  EXPECT_EQ(got[0].text, R"({"code":"other","message":"the command ended without an answer","context":{}})");

  got.clear();
  {
    Responder a([&](Answer x) { got.push_back(std::move(x)); });
    Responder b(std::move(a));  // the moved-from one no longer answers
    Responder c([&](Answer x) { got.push_back(std::move(x)); });
    c = std::move(b);  // c's own call is answered as dropped
    c.ok("2");
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], dropped);
  EXPECT_EQ(got[1], ok_answer("2"));
}

TEST(ResponderTest, AThrowingSinkCountsAsAnswered) {
  int calls = 0;
  Responder r([&](Answer) {
    ++calls;
    throw std::runtime_error("sink");
  });
  r.ok("1");
  EXPECT_TRUE(r.answered());
  r.ok("2");
  EXPECT_EQ(calls, 1);
}

// Runs `body` as one task call on `runtime` and waits for its answer.
Answer run_task(Runtime& runtime, TaskBody body) {
  std::promise<Answer> promise;
  auto future = promise.get_future();
  TaskCall call{nullptr, nullptr, &runtime, Args{}};
  runtime.spawn(task_frame(&body, std::move(call), Responder([&](Answer a) { promise.set_value(std::move(a)); })));
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
  return future.get();
}

TEST(TaskFrameTest, BlockingResultsPassThroughAndFailuresBecomeKindOther) {
  Runtime runtime(2);
  EXPECT_EQ(run_task(runtime,
                     [](TaskCall call) -> asio::awaitable<Answer> {
                       Result<int> r = co_await call.blocking([] { return 7; });  // plain value
                       Result<std::string> s = co_await call.blocking([]() -> Result<std::string> { return "x"; });
                       Status t = co_await call.blocking([] {});
                       co_return ok_answer(std::to_string(*r) + *s + (t ? "ok" : "no"));
                     }),
            ok_answer("7xok"));
  EXPECT_EQ(run_task(runtime,
                     [](TaskCall call) -> asio::awaitable<Answer> {
                       Status r = co_await call.blocking(
                           []() -> Status { return fail(with_reason(error_new(ErrorKind::Io, "own"), "mine")); });
                       co_return answer_result(r);
                     }),
            error_answer(with_reason(error_new(ErrorKind::Io, "own"), "mine")));
  // A job that does not complete: kind Other, the pool's text, no details.
  EXPECT_EQ(run_task(runtime,
                     [](TaskCall call) -> asio::awaitable<Answer> {
                       Result<int> r = co_await call.blocking([]() -> int { throw std::runtime_error("disk on fire"); });
                       co_return answer_result(r);
                     }),
            error_answer(error_new(ErrorKind::Other, "blocking job failed: disk on fire")));
  EXPECT_EQ(run_task(runtime,
                     [](TaskCall call) -> asio::awaitable<Answer> {
                       Result<int> r = co_await call.blocking([]() -> int { throw std::bad_alloc(); });
                       co_return answer_result(r);
                     }),
            error_answer(error_new(ErrorKind::Other, "blocking job failed: out of memory")));
}

TEST(TaskFrameTest, WhatEscapesTheBodyIsAnsweredAsKindOther) {
  Runtime runtime(1);
  EXPECT_EQ(run_task(runtime, [](TaskCall) -> asio::awaitable<Answer> { throw std::runtime_error("boom"); }),
            error_answer(error_new(ErrorKind::Other, "boom")));
  EXPECT_EQ(run_task(runtime, [](TaskCall) -> asio::awaitable<Answer> { throw std::bad_alloc(); }),
            error_answer(error_new(ErrorKind::Other, "out of memory")));
  EXPECT_EQ(run_task(runtime, [](TaskCall) -> asio::awaitable<Answer> { throw 42; }),
            error_answer(error_new(ErrorKind::Other, "the command failed")));
}

TEST(TaskFrameTest, HungJobsNeverStallOtherCommands) {
  Runtime runtime(1);  // one worker: only the growable pool keeps things moving
  std::latch release(1);
  constexpr int kHung = 8;
  std::vector<std::future<Answer>> hung;
  std::vector<std::shared_ptr<std::promise<Answer>>> promises;
  TaskBody stuck = [&release](TaskCall call) -> asio::awaitable<Answer> {
    co_await call.blocking([&release] { release.wait(); });
    co_return ok_answer("late");
  };
  for (int i = 0; i < kHung; ++i) {
    auto p = std::make_shared<std::promise<Answer>>();
    hung.push_back(p->get_future());
    runtime.spawn(task_frame(&stuck, TaskCall{nullptr, nullptr, &runtime, Args{}},
                             Responder([p](Answer a) { p->set_value(std::move(a)); })));
  }
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(run_task(runtime,
                       [i](TaskCall call) -> asio::awaitable<Answer> {
                         Result<int> r = co_await call.blocking([i] { return i; });
                         co_return ok_answer(std::to_string(*r));
                       }),
              ok_answer(std::to_string(i)));
  EXPECT_GE(runtime.pool().threads(), static_cast<std::size_t>(kHung + 1));
  for (auto& f : hung) EXPECT_EQ(f.wait_for(0ms), std::future_status::timeout);
  release.count_down();
  for (auto& f : hung) EXPECT_EQ(f.get(), ok_answer("late"));
  runtime.wait_idle();
}

// The end of the program waits for work under way, but only so long: a task
// waiting for its job and a detached job both hold it, until the bound.
TEST(RuntimeTest, BoundedWaitsGiveUpOnWorkThatDoesNotEnd) {
  Runtime runtime(1);
  std::latch release(1);
  TaskBody stuck = [&release](TaskCall call) -> asio::awaitable<Answer> {
    co_await call.blocking([&release] { release.wait(); });
    co_return ok_answer("late");
  };
  std::promise<Answer> late;
  runtime.spawn(task_frame(&stuck, TaskCall{nullptr, nullptr, &runtime, Args{}},
                           Responder([&late](Answer a) { late.set_value(std::move(a)); })));
  ASSERT_TRUE(runtime.detach_blocking([&release] { release.wait(); }));

  EXPECT_FALSE(runtime.wait_idle_for(50ms));
  EXPECT_FALSE(runtime.shutdown_within(50ms));
  // Past the bound nothing was stopped: the work still ends as it would have.
  release.count_down();
  EXPECT_EQ(late.get_future().get(), ok_answer("late"));
  EXPECT_TRUE(runtime.shutdown_within(10s));
  EXPECT_TRUE(runtime.wait_idle_for(0ms));
}

TEST(BlockingPoolTest, IdleThreadsEndAndAreReplacedOnDemand) {
  BlockingPool pool(20ms);
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) {
    BlockingPool::Job job = [&ran] { ++ran; };
    ASSERT_TRUE(pool.submit(job));
  }
  for (int i = 0; i < 200 && pool.threads() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(pool.threads(), 0u);
  std::promise<void> done;
  BlockingPool::Job job = [&done] { done.set_value(); };
  ASSERT_TRUE(pool.submit(job));
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

// What a thread of the pool leaves behind as it ends: a thread-local whose
// destructor runs at the end of its thread, as the libraries' per-thread
// state is released. The destructor gives the pool two seconds to be gone
// without it; a pool that waits for its threads never is.
struct ThreadEnds {
  std::mutex mutex;
  std::condition_variable changed;
  bool pool_gone = false;
  int ended = 0;
  int ended_after_the_pool = 0;
};

struct EndOfThread {
  ThreadEnds* ends = nullptr;
  ~EndOfThread() {
    if (!ends) return;
    std::unique_lock hold(ends->mutex);
    ends->changed.wait_for(hold, 2s, [this] { return ends->pool_gone; });
    if (ends->pool_gone) ++ends->ended_after_the_pool;
    ++ends->ended;
    ends->changed.notify_all();
  }
};
thread_local EndOfThread end_of_thread;

TEST(BlockingPoolTest, EveryThreadHasEndedWhenThePoolIsGone) {
  static ThreadEnds ends;  // outlives threads a faulty pool would leave running
  constexpr int kThreads = 3;
  {
    BlockingPool pool;
    std::latch all_running(kThreads);
    for (int i = 0; i < kThreads; ++i) {
      BlockingPool::Job job = [&all_running] {
        end_of_thread.ends = &ends;
        all_running.arrive_and_wait();  // three jobs at once: three threads
      };
      ASSERT_TRUE(pool.submit(job));
    }
    all_running.wait();
  }
  std::unique_lock hold(ends.mutex);
  ends.pool_gone = true;
  ends.changed.notify_all();
  ends.changed.wait(hold, [] { return ends.ended == kThreads; });
  EXPECT_EQ(ends.ended_after_the_pool, 0);
}

}  // namespace
}  // namespace orv::app
