/*
 * Checks exclusion, arrival order, and that the mutex comes free again after a waiter or a holder
 * is cancelled or a holder throws. The tests hold a guard across awaits so that other tasks really
 * have to queue. Those about release finish by taking the mutex once more, which fails if
 * ownership was lost on the way.
 */
#include "tirna/platform/async/mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "test_support.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/watch.hpp"

namespace tirna::platform::async {
namespace {

using testing::eventually;
using testing::forever;
using testing::yield;

TEST(Mutex, ExcludesUnderContentionAcrossThreads) {
  Runtime runtime(4);
  Mutex mutex;
  std::atomic<int> inside = 0;
  std::atomic<int> overlaps = 0;
  long counter = 0;  // guarded only by the mutex
  constexpr int tasks = 50, rounds = 40;
  std::atomic<int> finished = 0;
  auto worker = [&]() -> Task<void> {
    for (int r = 0; r < rounds; ++r) {
      auto guard = co_await mutex.lock();
      // fetch_add returns the count before this task came in: 0 means it is alone, and a second
      // holder would see 1.
      if (inside.fetch_add(1) != 0) ++overlaps;
      // The await splits this read from the write below, so two holders could both read 5 and both
      // write 6, leaving the total short of 50 * 40 = 2000.
      const long seen = counter;
      co_await yield();  // held across an await
      counter = seen + 1;
      inside.fetch_sub(1);
    }
    ++finished;
  };
  for (int t = 0; t < tasks; ++t) spawn(runtime.executor(), worker());
  EXPECT_TRUE(runtime.block_on(eventually([&] { return finished == tasks; })));
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(counter, tasks * rounds);
}

TEST(Mutex, GrantsInArrivalOrder) {
  Runtime runtime(1);  // one thread: waiters queue in the order they were spawned
  Mutex mutex;
  std::vector<int> order;
  auto waiter = [&](int i) -> Task<void> {
    auto guard = co_await mutex.lock();
    order.push_back(i);
    co_await yield();
  };
  runtime.block_on([&]() -> Task<void> {
    auto holder = co_await mutex.lock();
    for (int i = 0; i < 8; ++i) spawn(runtime.executor(), waiter(i));
    // Lets the eight waiters queue up while the mutex is held, so the order comes from its line.
    co_await yield();
    holder.unlock();
    co_await eventually([&] { return order.size() == 8; });
  }());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Mutex, CancelledWaiterLeavesTheLineAndNeverHolds) {
  Runtime runtime(2);
  Mutex mutex;
  std::atomic<bool> cancelled_one_held = false;
  std::atomic<bool> later_one_held = false;
  auto take = [&](std::atomic<bool>& held) -> Task<void> {
    auto guard = co_await mutex.lock();
    held = true;
  };
  runtime.block_on([&]() -> Task<void> {
    auto holder = co_await mutex.lock();
    auto waiter = spawn(runtime.executor(), take(cancelled_one_held));
    // Two waiters leave the line in different ways: this one by running out of time, the spawned
    // one by cancel().
    auto timed = co_await with_timeout(mutex.lock(), std::chrono::milliseconds(20));
    EXPECT_FALSE(timed.has_value());
    waiter.cancel();
    EXPECT_TRUE(co_await eventually([&] { return waiter.done(); }));
    spawn(runtime.executor(), take(later_one_held));
    holder.unlock();
    EXPECT_TRUE(co_await eventually([&] { return later_one_held.load(); }));
  }());
  EXPECT_FALSE(cancelled_one_held);
  // Had a withdrawn waiter been granted the mutex, it would still be locked and this would time
  // out.
  EXPECT_TRUE(runtime.block_on(with_timeout(mutex.lock(), std::chrono::seconds(20))).has_value());
}

TEST(Mutex, ReleasedWhenHolderIsCancelledOrThrows) {
  Runtime runtime(2);
  Mutex mutex;
  auto hold_forever = [&](WatchSetter started) -> Task<void> {
    auto guard = co_await mutex.lock();
    // Signalled only once the guard is held, so the test cancels a task that owns the mutex.
    started.set();
    co_await sleep(forever);
  };
  runtime.block_on([&]() -> Task<void> {
    auto [started_setter, started] = make_watch();
    auto holder = spawn(runtime.executor(), hold_forever(std::move(started_setter)));
    co_await started.wait();
    EXPECT_FALSE(mutex.try_lock().has_value());
    holder.cancel();
    // cancel() takes effect on the task's strand, perhaps later, so this waits for the release
    // where try_lock() could come too early.
    auto after_cancel = co_await with_timeout(mutex.lock(), std::chrono::seconds(20));
    EXPECT_TRUE(after_cancel.has_value());
  }());
  EXPECT_THROW(runtime.block_on([&]() -> Task<void> {
    auto guard = co_await mutex.lock();
    throw std::runtime_error("fault while holding");
  }()),
               std::runtime_error);
  // Unwinding destroys the guard before block_on() passes the exception on, so no wait is needed.
  EXPECT_TRUE(mutex.try_lock().has_value());
}

}  // namespace
}  // namespace tirna::platform::async
