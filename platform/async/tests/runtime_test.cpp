#include "tirna/platform/async/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <stdexcept>
#include <thread>

#include "test_support.hpp"
#include "tirna/platform/async/offload.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/watch.hpp"

namespace tirna::platform::async {
namespace {

using testing::eventually;

TEST(Offload, RunsOnThePoolWithoutBlockingTheRuntime) {
  Runtime runtime(1, 1);  // a single worker: if the blocking call ran there, nothing else could
  std::atomic<bool> released = false;
  std::atomic<bool> on_pool = false;
  auto release_later = [&]() -> Task<void> {
    co_await sleep(std::chrono::milliseconds(5));
    released = true;
  };
  auto blocking_wait = [&]() -> Task<int> {
    spawn(runtime.executor(), release_later());
    co_return co_await offload(runtime.blocking_pool(), [&] {
      on_pool = runtime.blocking_pool().get_executor().running_in_this_thread();
      while (!released) std::this_thread::yield();  // a call that blocks until the runtime acts
      return 5;
    });
  };
  EXPECT_EQ(runtime.block_on(blocking_wait()), 5);
  EXPECT_TRUE(on_pool);
}

TEST(Offload, RethrowsTheCallsException) {
  Runtime runtime(2);
  auto failing = [&]() -> Task<void> {
    co_await offload(runtime.blocking_pool(), [] { throw std::invalid_argument("blocking fault"); });
  };
  EXPECT_THROW(runtime.block_on(failing()), std::invalid_argument);
}

// Set while a task's frame lives; its end while the task's call still runs is the fault.
struct FrameWatch {
  std::atomic<bool>& call_running;
  std::atomic<bool>& ended_under_call;
  std::thread::id& ended_on;
  ~FrameWatch() {
    if (call_running) ended_under_call = true;
    ended_on = std::this_thread::get_id();
  }
};

TEST(Offload, TheRuntimesEndWaitsForARunningCallAndNeverWakesItsTask) {
  // A pool of its own, as the store's connection threads are: it outlives the runtime.
  boost::asio::thread_pool pool(1);
  std::atomic<bool> started = false;
  std::atomic<bool> call_running = false;
  std::atomic<bool> ended_under_call = false;
  std::atomic<bool> resumed = false;
  std::thread::id frame_ended_on;
  {
    Runtime runtime(1, 1);
    auto waiting = [&]() -> Task<void> {
      FrameWatch watch{call_running, ended_under_call, frame_ended_on};
      int written_by_the_call = 0;
      co_await offload(pool, [&] {
        call_running = true;
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the runtime ends meanwhile
        written_by_the_call = 1;  // the frame must still be there
        call_running = false;
      });
      resumed = written_by_the_call == 1;
    };
    spawn(runtime.executor(), waiting());
    while (!started) std::this_thread::yield();
  }
  pool.join();
  EXPECT_FALSE(ended_under_call);
  EXPECT_FALSE(resumed);
  // Dropped by the runtime's end, never by the pool thread once it let go of the call.
  EXPECT_EQ(frame_ended_on, std::this_thread::get_id());
}

TEST(Offload, ACallStillQueuedWhenTheRuntimeEndsNeverRuns) {
  boost::asio::thread_pool pool(1);
  std::atomic<bool> busy = false;
  std::atomic<bool> released = false;
  std::atomic<bool> queued_ran = false;
  // Holds the pool's one thread until the runtime has ended.
  boost::asio::post(pool, [&] {
    busy = true;
    while (!released) std::this_thread::yield();
  });
  while (!busy) std::this_thread::yield();
  {
    Runtime runtime(1, 1);
    std::atomic<bool> queued = false;
    auto waiting = [&]() -> Task<void> {
      auto call = offload(pool, [&] { queued_ran = true; });
      queued = true;
      co_await std::move(call);
    };
    spawn(runtime.executor(), waiting());
    while (!queued) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the call reaches the pool's queue
  }
  released = true;
  pool.join();
  EXPECT_FALSE(queued_ran);
}

TEST(OffloadBlocking, RunsOnTheBlockingPoolOfTheRuntimeThatRunsTheTask) {
  Runtime runtime(1, 1);  // a single worker: if the blocking call ran there, nothing else could
  std::atomic<bool> released = false;
  std::atomic<bool> on_pool = false;
  auto release_later = [&]() -> Task<void> {
    co_await sleep(std::chrono::milliseconds(5));
    released = true;
  };
  auto blocking_wait = [&]() -> Task<int> {
    spawn(runtime.executor(), release_later());
    co_return co_await offload_blocking([&] {
      on_pool = runtime.blocking_pool().get_executor().running_in_this_thread();
      // Bounded only so that a call run on the worker fails the test instead of hanging it.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!released && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
      return 7;
    });
  };
  // block_on runs the task on a strand of the runtime, which still leads to its pool.
  EXPECT_EQ(runtime.block_on(blocking_wait()), 7);
  EXPECT_TRUE(on_pool);
  EXPECT_TRUE(released);
}

TEST(OffloadBlocking, OnAnExecutorOfNoRuntimeTheTaskRunsTheCallItself) {
  boost::asio::io_context context;
  std::thread::id ran_on;
  auto task = [&]() -> Task<void> { co_await offload_blocking([&] { ran_on = std::this_thread::get_id(); }); };
  boost::asio::co_spawn(context, task(), boost::asio::detached);
  context.run();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Spawn, CancelStopsATaskQuietly) {
  Runtime runtime(2);
  std::atomic<bool> reached_end = false;
  auto forever = [&]() -> Task<void> {
    co_await sleep(testing::forever);
    reached_end = true;
  };
  auto handle = spawn(runtime.executor(), forever());
  EXPECT_FALSE(handle.done());
  handle.cancel();
  EXPECT_TRUE(runtime.block_on(eventually([&] { return handle.done(); })));
  EXPECT_FALSE(reached_end);
}

// Dropped after the runtime: the handle of a task still waiting and of one that had ended.
TEST(Spawn, AHandleMayOutliveItsRuntime) {
  TaskHandle waiting;
  TaskHandle ended;
  {
    Runtime runtime(2);
    auto forever = []() -> Task<void> { co_await sleep(testing::forever); };
    auto at_once = []() -> Task<void> { co_return; };
    waiting = spawn(runtime.executor(), forever());
    ended = spawn(runtime.executor(), at_once());
    EXPECT_TRUE(runtime.block_on(eventually([&] { return ended.done(); })));
    EXPECT_FALSE(waiting.done());
  }
  EXPECT_TRUE(waiting.done());
  waiting.cancel();
  waiting = TaskHandle{};
  ended = TaskHandle{};
}

TEST(SpawnDeathTest, EscapingExceptionEndsTheProcessLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Runtime runtime(1);
        auto faulty = []() -> Task<void> {
          throw std::runtime_error("lost fault");
          co_return;
        };
        spawn(runtime.executor(), faulty());
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      "lost fault");
}

TEST(Runtime, StopJoinsAndIsIdempotent) {
  Runtime runtime(3);
  auto value = []() -> Task<int> { co_return 3; };
  EXPECT_EQ(runtime.block_on(value()), 3);
  runtime.stop();
  runtime.stop();
}

TEST(Runtime, BlockOnHandsBackAResultWithoutADefaultConstructor) {
  struct Only {
    explicit Only(int v) : value(v) {}
    int value;
  };
  Runtime runtime(1);
  auto make = []() -> Task<Only> { co_return Only(7); };
  EXPECT_EQ(runtime.block_on(make()).value, 7);
  auto fail = []() -> Task<Only> { throw std::runtime_error("no value"); };
  EXPECT_THROW(runtime.block_on(fail()), std::runtime_error);
}

}  // namespace
}  // namespace tirna::platform::async
