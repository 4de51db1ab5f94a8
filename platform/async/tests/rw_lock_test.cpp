/*
 * Runs tasks on a Runtime that take an RwLock for reading or writing, and checks who may hold it
 * together, who goes first, and that it comes free again after a cancellation or an exception. The
 * tasks report through counters, flags or a list that outlive them. The tests use yield to let
 * queued tasks reach the lock, and eventually to wait for an outcome.
 */
#include "tirna/platform/async/rw_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::platform::async {
namespace {

using testing::eventually;
using testing::yield;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RwLock, ReadersShareWritersExcludeUnderContention) {
  Runtime runtime(4);
  RwLock lock;
  std::atomic<int> readers = 0, writers = 0, faults = 0, finished = 0;
  std::atomic<int> most_readers = 0;
  auto reader = [&]() -> Task<void> {
    for (int i = 0; i < 30; ++i) {
      auto guard = co_await lock.read();
      const int now = ++readers;
      if (writers != 0) ++faults;
      // Raises the maximum without losing a concurrent update. A failed exchange reloads seen:
      // with now 3 and seen 1, if another reader stores 4 first, seen becomes 4 and the loop ends.
      for (int seen = most_readers; now > seen && !most_readers.compare_exchange_weak(seen, now);) {}
      co_await yield();
      // Counted down while the guard is still held, since it is released at the end of the loop
      // body; otherwise a writer let in next could see a stale reader and report a fault.
      --readers;
    }
    ++finished;
  };
  auto writer = [&]() -> Task<void> {
    for (int i = 0; i < 30; ++i) {
      auto guard = co_await lock.write();
      if (++writers != 1 || readers != 0) ++faults;
      co_await yield();
      --writers;
    }
    ++finished;
  };
  for (int i = 0; i < 20; ++i) spawn(runtime.executor(), reader());
  for (int i = 0; i < 5; ++i) spawn(runtime.executor(), writer());
  EXPECT_TRUE(runtime.block_on(eventually([&] { return finished == 25; })));
  EXPECT_EQ(faults, 0);
  EXPECT_GT(most_readers, 1);  // readers really did hold the lock together
}

TEST(RwLock, WaitingWriterHoldsBackLaterReaders) {
  Runtime runtime(1);
  RwLock lock;
  std::vector<std::string> order;
  auto take = [&](bool write, std::string name) -> Task<void> {
    if (write) {
      auto guard = co_await lock.write();
      order.push_back(name);
      co_await yield();
    } else {
      auto guard = co_await lock.read();
      order.push_back(name);
      co_await yield();
    }
  };
  runtime.block_on([&]() -> Task<void> {
    auto first = co_await lock.read();
    spawn(runtime.executor(), take(true, "writer"));
    spawn(runtime.executor(), take(false, "reader"));
    // Gives both spawned tasks a turn to queue for the lock while first still holds it.
    co_await yield();
    EXPECT_TRUE(order.empty());  // the writer waits for the first reader; the reader waits behind it
    first.unlock();
    co_await eventually([&] { return order.size() == 2; });
  }());
  EXPECT_EQ(order, (std::vector<std::string>{"writer", "reader"}));
}

TEST(RwLock, CancelledWriterUnblocksReadersBehindIt) {
  Runtime runtime(2);
  RwLock lock;
  std::atomic<bool> writer_held = false, reader_held = false;
  auto take = [&](bool write, std::atomic<bool>& held) -> Task<void> {
    if (write) {
      auto guard = co_await lock.write();
      held = true;
    } else {
      auto guard = co_await lock.read();
      held = true;
      co_await sleep(testing::forever);
    }
  };
  runtime.block_on([&]() -> Task<void> {
    auto reading = co_await lock.read();
    auto writer = spawn(runtime.executor(), take(true, writer_held));
    // Lets the writer queue before the reader is spawned; with two threads, spawning both at once
    // would leave their order open.
    co_await yield();
    auto reader = spawn(runtime.executor(), take(false, reader_held));
    co_await yield();
    EXPECT_FALSE(reader_held);  // queued behind the waiting writer
    writer.cancel();
    // The lock is still held by reading, so the reader can get in only by sharing it, once the
    // cancelled writer no longer stands in the queue.
    EXPECT_TRUE(co_await eventually([&] { return reader_held.load(); }));
    reader.cancel();
    reading.unlock();
    EXPECT_TRUE(co_await eventually([&] { return reader.done(); }));
    // Succeeds only if neither cancelled task left a hold or a queue place behind; the limit turns
    // a leak into a failed check, not a hang.
    auto exclusive = co_await with_timeout(lock.write(), seconds(20));
    EXPECT_TRUE(exclusive.has_value());
  }());
  EXPECT_FALSE(writer_held);
}

TEST(RwLock, ReleasedWhenHolderThrows) {
  Runtime runtime(2);
  RwLock lock;
  EXPECT_THROW(runtime.block_on([&]() -> Task<void> {
    auto guard = co_await lock.write();
    throw std::runtime_error("fault while writing");
  }()),
               std::runtime_error);
  EXPECT_TRUE(runtime.block_on(with_timeout(lock.write(), seconds(20))).has_value());
}

}  // namespace
}  // namespace tirna::platform::async
