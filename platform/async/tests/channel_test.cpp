/*
 * Exercises the channel from tasks and from plain threads: order per producer, closing, refused
 * sends, cancelled receives and a runtime that ends during a wait. Where a test needs to see a
 * waiter woken, it spawns the waiting task, yields so that the task can reach its receive, and
 * then polls an atomic flag with eventually(). The flag is checked as false before the event, so a
 * receive that returns too early fails the test as well.
 */
#include "tirna/platform/async/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <utility>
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

TEST(Channel, ManyProducersEachKeepTheirOrder) {
  Runtime runtime(4);
  auto [sender, receiver] = make_channel<std::pair<int, int>>();
  constexpr int producers = 16, messages = 200;
  auto produce = [](Sender<std::pair<int, int>> out, int id) -> Task<void> {
    for (int i = 0; i < messages; ++i) {
      EXPECT_TRUE(out.send({id, i}));
      // Yielding at messages 0, 16, 32 and so on lets the producers interleave, while the order
      // within each one must still hold.
      if (i % 16 == 0) co_await yield();
    }
  };
  for (int p = 0; p < producers; ++p) spawn(runtime.executor(), produce(sender, p));
  { auto last = std::move(sender); }  // the channel now closes when the producers are done

  // Ends only at the nullopt of a closed channel, so it returns after the last producer's sender
  // is gone. Grouping by id keeps each producer's values in the order they arrived.
  auto consume = [](Receiver<std::pair<int, int>>& in) -> Task<std::map<int, std::vector<int>>> {
    std::map<int, std::vector<int>> seen;
    while (auto message = co_await in.receive()) seen[message->first].push_back(message->second);
    co_return seen;
  };
  auto seen = runtime.block_on(consume(receiver));
  ASSERT_EQ(seen.size(), std::size_t{producers});
  std::vector<int> expected(messages);
  for (int i = 0; i < messages; ++i) expected[i] = i;
  for (const auto& [id, values] : seen) EXPECT_EQ(values, expected) << "producer " << id;
}

TEST(Channel, CloseWakesReceiverAfterQueuedMessages) {
  Runtime runtime(2);
  auto [sender, receiver] = make_channel<int>();
  std::vector<std::optional<int>> got;
  auto receive_three = [&]() -> Task<void> {
    for (int i = 0; i < 3; ++i) got.push_back(co_await receiver.receive());
  };
  runtime.block_on([&]() -> Task<void> {
    EXPECT_TRUE(sender.send(1));
    sender.close();
    EXPECT_FALSE(sender.send(2));  // refused once closed
    co_await receive_three();
  }());
  // The message sent before close() is still delivered; both later receives get nullopt at once
  // instead of waiting.
  EXPECT_EQ(got, (std::vector<std::optional<int>>{1, std::nullopt, std::nullopt}));

  auto [tx, rx] = make_channel<int>();
  std::atomic<bool> woke = false;
  auto wait_one = [&]() -> Task<void> {
    EXPECT_EQ(co_await rx.receive(), std::nullopt);
    woke = true;
  };
  runtime.block_on([&]() -> Task<void> {
    spawn(runtime.executor(), wait_one());
    co_await yield();
    EXPECT_FALSE(woke);
    { auto dropped = std::move(tx); }  // the last sender going closes the channel
    EXPECT_TRUE(co_await eventually([&] { return woke.load(); }));
  }());
}

TEST(Channel, DroppedReceiverRefusesSends) {
  auto [sender, receiver] = make_channel<int>();
  { auto dropped = std::move(receiver); }
  EXPECT_FALSE(sender.send(1));
}

TEST(Channel, ReplacingTheReceiverClosesTheChannelItHeld) {
  Runtime runtime(2);
  auto [old_sender, receiver] = make_channel<int>();
  auto [new_sender, replacement] = make_channel<int>();
  std::atomic<bool> woke = false;
  auto wait_for_end = [&woke](Task<std::optional<int>> receive) -> Task<void> {
    EXPECT_EQ(co_await std::move(receive), std::nullopt);
    woke = true;
  };
  runtime.block_on([&]() -> Task<void> {
    // The receive is created before the receiver is replaced, so it belongs to the old channel and
    // must end with it.
    spawn(runtime.executor(), wait_for_end(receiver.receive()));
    co_await yield();
    EXPECT_FALSE(woke);
    receiver = std::move(replacement);
    EXPECT_TRUE(co_await eventually([&] { return woke.load(); }));
    // Each sender stays with its own channel: the old one refuses 1, while 2 arrives through the
    // receiver's new channel.
    EXPECT_FALSE(old_sender.send(1));
    EXPECT_TRUE(new_sender.send(2));
    EXPECT_EQ(co_await receiver.receive(), 2);
  }());
}

TEST(Channel, CancelledReceiveTakesNoMessage) {
  Runtime runtime(2);
  auto [sender, receiver] = make_channel<int>();
  runtime.block_on([&]() -> Task<void> {
    auto nothing = co_await with_timeout(receiver.receive(), milliseconds(20));
    EXPECT_FALSE(nothing.has_value());
    EXPECT_TRUE(sender.send(7));
    auto next = co_await with_timeout(receiver.receive(), seconds(20));
    // Two optionals are nested here: an empty Timed means the time ran out, while a Timed holding
    // nullopt would mean a closed channel. Getting 7 shows that the receive given up earlier did
    // not swallow the message.
    EXPECT_EQ(next, Timed<std::optional<int>>(7));
  }());
}

// Counts the frames of the tasks alive.
struct Counted {
  explicit Counted(std::atomic<int>& live) : live(live) { ++live; }
  ~Counted() { --live; }
  std::atomic<int>& live;
};

Task<void> receive_one(const Receiver<int>& in, std::atomic<int>& live, std::atomic<bool>& started) {
  // This local lives in the coroutine frame, so `live` falls back only when the frame is
  // destroyed, whether the task finishes or is dropped while waiting.
  Counted frame(live);
  // Set before the receive begins, so the runtime may also end before the task has started to
  // wait.
  started = true;
  co_await in.receive();
}

// The receiving runtime ends while its task waits, and another thread sends and closes before,
// during or after that end: whichever comes first, the task is gone with its runtime, and the
// channel, which outlives it, never wakes it into the ended runtime.
TEST(Channel, AReceiveWaitingWhenItsRuntimeEndsGoesWithItAndLaterSendsNeverReachIt) {
  std::minstd_rand random(52);
  // Both delays are drawn from the same 0 to 400 microseconds, so over the rounds either side can
  // come first: 300 for the end and 100 for the send usually puts the send first.
  std::uniform_int_distribution<int> delay_us(0, 400);
  for (int round = 0; round < 200; ++round) {
    auto [sender, receiver] = make_channel<int>();
    std::atomic<int> live = 0;
    std::atomic<bool> started = false;
    auto runtime = std::make_unique<Runtime>(2);
    spawn(runtime->executor(), receive_one(receiver, live, started));
    while (!started) std::this_thread::yield();
    const auto end_after = std::chrono::microseconds(delay_us(random));
    const auto send_after = std::chrono::microseconds(delay_us(random));
    std::thread ender([&] {
      std::this_thread::sleep_for(end_after);
      // Destroying the runtime stops it and joins its workers, which it refuses to do on a thread
      // of its own.
      runtime.reset();
    });
    std::thread other([&, &sender = sender] {
      std::this_thread::sleep_for(send_after);
      sender.send(round);
      sender.close();
    });
    ender.join();
    other.join();
    // Checked after both joins, when the runtime is gone and the count can no longer change.
    EXPECT_EQ(live, 0) << "round " << round << ": the task outlived its runtime";
  }
}

}  // namespace
}  // namespace tirna::platform::async
