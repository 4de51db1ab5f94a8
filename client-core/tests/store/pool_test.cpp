// The connection pool under load: many tasks on a small runtime, a database locked by another
// connection, the connection limit, waiting in line, the wait limits and idle connections.

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "store_test_support.hpp"
#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::core::store_tests {
namespace {

using namespace std::chrono_literals;
using platform::async::Task;
using testing::kConversationId;
using testing::kSenderId;
using testing::RawDatabase;


class StorePool : public testing::StoreTest {
 protected:
  // How many descriptors of this process have the database file open.
  int open_descriptors() const {
    // Each entry in /proc/self/fd is a link to the file that descriptor has open. Journal files
    // have other paths and don't count. A descriptor closed between the listing and the read gives
    // an empty path, which matches nothing.
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(entry.path(), unreadable) == store_file()) ++count;
    }
    return count;
  }

  // Starts `task` on the runtime; its outcome arrives on the returned future.
  template <class T>
  std::future<T> start(Task<T> task) {
    // Shared between this function and the coroutine, which outlives the call. The lambda takes
    // the task and the promise as parameters instead of capturing them, because a coroutine frame
    // keeps its parameters but not the captures of a lambda that is already gone.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    platform::async::spawn(runtime_.executor(),
                           [](Task<T> inner, std::shared_ptr<std::promise<T>> out) -> Task<void> {
                             out->set_value(co_await std::move(inner));
                           }(std::move(task), promise));
    return future;
  }
};

// The store's tasks borrow their arguments; these own theirs, so they can be started and left.
Task<common::Result<void>> insert(Store store, NewMessage message) {
  co_return co_await store.insert_message(kConversationId, message);
}

Task<common::Result<void>> write_and_read(Store store, int i) {
  // The row lives in the coroutine frame, so the view of its text handed to kv_put stays valid
  // while that call is suspended.
  const NewMessage row{i, std::string(kSenderId), "message " + std::to_string(i), std::nullopt};
  if (auto inserted = co_await store.insert_message(kConversationId, row); !inserted) co_return inserted;
  const std::string key = "entry-" + std::to_string(i);
  if (auto put = co_await store.kv_put(key, common::as_bytes(row.text)); !put) co_return put;
  auto read = co_await store.kv_get(key);
  if (!read) co_return std::unexpected(std::move(read.error()));
  // Turns a wrong value into an error, so the caller learns of it the same way as of a database
  // failure.
  if (*read != common::Bytes(row.text.begin(), row.text.end())) co_return common::fail("read back another value");
  co_return common::Result<void>{};
}

// Finishes once `count` small tasks have each had a turn on the runtime's threads.
Task<void> many_small_tasks(int count) {
  auto [done, finished] = platform::async::make_channel<int>();
  auto executor = co_await boost::asio::this_coro::executor;
  for (int i = 0; i < count; ++i) {
    platform::async::spawn(executor, [](platform::async::Sender<int> out, int n) -> Task<void> {
      // The sleep suspends each task, so it needs a free runtime thread a second time to finish.
      co_await platform::async::sleep(1ms);
      out.send(n);
    }(done, i));
  }
  // Counts arrivals and ignores their values, so the tasks may finish in any order.
  for (int i = 0; i < count; ++i) co_await finished.receive();
}

TEST_F(StorePool, FiftyTasksNeverBlockTheRuntimeAndLoseNoWrite) {
  StoreLimits limits;
  limits.busy_timeout = 60s;  // a runtime thread caught in this wait would stay caught all test long
  Store store = open_store(limits);
  RawDatabase locker(store_file());
  locker.take_write_lock();

  std::vector<std::future<common::Result<void>>> writers;
  for (int i = 0; i < 50; ++i) writers.push_back(start(write_and_read(store, i)));
  // Gives the tasks time to take the connections and run into the lock before the runtime is
  // probed.
  std::this_thread::sleep_for(300ms);

  // With every connection waiting on the lock, the runtime still runs other tasks at once.
  auto probe = std::async(std::launch::async, [&] { runtime_.block_on(many_small_tasks(32)); });
  // The probe blocks on a thread of its own, so this one can give up after 20 s, well before the
  // 60 s busy wait ends. EXPECT lets the test go on to release the lock; returning here would make
  // the future's destructor wait for the probe while the lock is still held.
  EXPECT_EQ(probe.wait_for(20s), std::future_status::ready);
  // Fifty tasks share ten connections, so forty are in line for one at this point.
  EXPECT_EQ(open_descriptors(), 10 + 1) << "ten pooled connections and the locker's";

  locker.release_lock();
  for (auto& writer : writers) {
    ASSERT_EQ(writer.wait_for(60s), std::future_status::ready);
    auto outcome = writer.get();
    EXPECT_TRUE(outcome) << outcome.error().text();
  }
  // Counts over a separate connection, so the result doesn't rest on the store's own reads.
  RawDatabase db(store_file());
  EXPECT_EQ(db.integer("SELECT count(*) FROM messages"), 50);
  EXPECT_EQ(db.integer("SELECT count(*) FROM kv WHERE key LIKE 'entry-%'"), 50);
}

TEST_F(StorePool, WaitingCallersAreServedInTheOrderTheyCame) {
  StoreLimits limits;
  // With one connection the first insert holds it while waiting for the lock, and the other five
  // queue up behind it.
  limits.max_connections = 1;
  limits.busy_timeout = 60s;
  Store store = open_store(limits);
  RawDatabase locker(store_file());
  locker.take_write_lock();
  std::vector<std::future<common::Result<void>>> writers;
  for (int i = 0; i < 6; ++i) {
    writers.push_back(start(insert(store, NewMessage{i, std::string(kSenderId), "in line", std::nullopt})));
    // Lets each task reach the queue before the next one starts; without the pause their order of
    // arrival would be left to the scheduler.
    std::this_thread::sleep_for(50ms);
  }
  locker.release_lock();
  for (auto& writer : writers) EXPECT_TRUE(writer.get());
  // The primary key is the pair of conversation and id, so rowid is a separate number that grows
  // with each insert. Ordering by it shows the order of the writes, whereas ordering by id would
  // give 0 to 5 whatever had happened.
  EXPECT_EQ(RawDatabase(store_file()).column("SELECT id FROM messages ORDER BY rowid"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
}

TEST_F(StorePool, AWaitForAConnectionEndsAtItsLimit) {
  StoreLimits limits;
  limits.max_connections = 1;
  limits.acquire_timeout = 200ms;
  limits.busy_timeout = 60s;
  Store store = open_store(limits);
  RawDatabase locker(store_file());
  locker.take_write_lock();
  auto holder = start(store.kv_put("device_id", common::as_bytes("d")));
  // The holder must have the only connection before the read below asks for one.
  std::this_thread::sleep_for(100ms);
  auto waiter = run(store.kv_get("device_id"));
  ASSERT_FALSE(waiter);
  // This text tells the pool's 200 ms limit from a lock that stayed busy, which reads "database is
  // locked".
  EXPECT_EQ(waiter.error().text(), "pool timed out while waiting for an open connection");
  locker.release_lock();
  // The holder was not disturbed by the other caller's timeout: it finishes once the lock is gone
  // and hands the connection back for the next read.
  EXPECT_TRUE(holder.get());
  EXPECT_TRUE(run(store.kv_get("device_id")).value());
}

TEST_F(StorePool, ALockHeldBeyondTheBusyWaitFailsAsBusy) {
  StoreLimits limits;
  limits.busy_timeout = 200ms;
  Store store = open_store(limits);
  RawDatabase locker(store_file());
  locker.take_write_lock();
  auto busy = run(store.kv_put("device_id", common::as_bytes("d")));
  locker.release_lock();
  ASSERT_FALSE(busy);
  // The SQLite code travels in the error as a DatabaseError, so callers can test it without
  // parsing the text. SQLITE_BUSY is the 5 in the message.
  const auto* detail = busy.error().find<DatabaseError>();
  ASSERT_NE(detail, nullptr) << busy.error().text();
  EXPECT_EQ(detail->code, SQLITE_BUSY);
  EXPECT_EQ(busy.error().text(), "(code: 5) database is locked");
  // A busy failure leaves the store usable: the same write goes through once the lock is released.
  EXPECT_TRUE(run(store.kv_put("device_id", common::as_bytes("d"))));
}

TEST_F(StorePool, IdleConnectionsCloseAndOpenAgainWhenNeeded) {
  StoreLimits limits;
  limits.idle_timeout = 500ms;
  Store store = open_store(limits);
  ASSERT_TRUE(run(store.kv_put("device_id", common::as_bytes("d"))));
  // Opening the store and the write after it leave a single connection open, not one each.
  EXPECT_EQ(open_descriptors(), 1);
  bool closed = false;
  // Polls for at least 5 s, ten times the idle limit, and stops as soon as the last descriptor is
  // gone.
  for (int i = 0; i < 500 && !closed; ++i) {
    std::this_thread::sleep_for(10ms);
    closed = open_descriptors() == 0;
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(run(store.kv_get("device_id")).value());
}

}  // namespace
}  // namespace tirna::core::store_tests
