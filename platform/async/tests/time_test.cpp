/*
 * Checks what with_timeout gives back when the inner task finishes, throws, overruns its limit or
 * ignores its cancellation, and that the inner task is over by the time the call returns. Later
 * tests make the limit and the task end together on several threads, nest one limit in another,
 * and share a strand with another task. Short limits are set against an hour-long sleep to force a
 * timeout, while 20-second limits leave quick tasks ample time.
 */
#include "tirna/platform/async/time.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include "test_support.hpp"
#include "tirna/platform/async/runtime.hpp"

namespace tirna::platform::async {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(WithTimeout, FiresAndCancelsTheInnerTask) {
  Runtime runtime(2);
  std::atomic<bool> unwound = false, finished = false;
  auto slow = [&]() -> Task<int> {
    struct OnUnwind {
      std::atomic<bool>& flag;
      // Runs however the coroutine ends, so unwound tells that its frame was torn down, while
      // finished tells that it got past the sleep.
      ~OnUnwind() { flag = true; }
    } on_unwind{unwound};
    co_await sleep(testing::forever);
    finished = true;
    co_return 1;
  };
  auto result = runtime.block_on(with_timeout(slow(), milliseconds(10)));
  EXPECT_EQ(result, std::unexpected(TimedOut{}));
  EXPECT_TRUE(unwound);  // cancelled and unwound before with_timeout returned
  EXPECT_FALSE(finished);
}

TEST(WithTimeout, PassesValueOrExceptionWhenInTime) {
  Runtime runtime(2);
  auto quick = []() -> Task<int> { co_return 42; };
  EXPECT_EQ(runtime.block_on(with_timeout(quick(), seconds(20))), Timed<int>(42));

  auto quick_void = []() -> Task<void> { co_return; };
  EXPECT_TRUE(runtime.block_on(with_timeout(quick_void(), seconds(20))).has_value());
  auto slow_void = []() -> Task<void> { co_await sleep(testing::forever); };
  EXPECT_FALSE(runtime.block_on(with_timeout(slow_void(), milliseconds(10))).has_value());

  // Has no default constructor, so with_timeout must carry the result without first creating an
  // empty one.
  struct NoDefault {
    explicit NoDefault(int v) : value(v) {}
    int value;
  };
  auto no_default = []() -> Task<int> {
    auto make = []() -> Task<NoDefault> { co_return NoDefault(9); };
    co_return (co_await with_timeout(make(), seconds(20)))->value;
  };
  EXPECT_EQ(runtime.block_on(no_default()), 9);

  auto faulty = []() -> Task<int> {
    throw std::runtime_error("inner fault");
    // Never reached, but it makes the lambda a coroutine. Without it the call would throw before
    // with_timeout received a task.
    co_return 0;
  };
  EXPECT_THROW(runtime.block_on(with_timeout(faulty(), seconds(20))), std::runtime_error);
}

TEST(WithTimeout, InnerThatSwallowsCancellationKeepsItsValue) {
  Runtime runtime(2);
  // A task that took something before being cancelled must be able to hand it back.
  auto stubborn = []() -> Task<int> {
    try {
      co_await sleep(testing::forever);
    } catch (const boost::system::system_error&) {
    }
    co_return 7;
  };
  // The limit passes long before the sleep would end, yet the result is the 7 returned after the
  // caught cancellation, not TimedOut.
  EXPECT_EQ(runtime.block_on(with_timeout(stubborn(), milliseconds(10))), Timed<int>(7));
}

TEST(WithTimeout, RacesSafelyFromTasksWithoutAStrand) {
  // Tasks started straight on the multi-threaded context, where nothing keeps their steps apart;
  // the limit and the inner task end at about the same moment.
  Runtime runtime(4);
  auto race = []() -> Task<bool> {
    bool kept_its_word = true;
    for (int i = 0; i < 100; ++i) {
      // Plain flags local to one round: the inner task writes them by reference, which relies on
      // with_timeout returning only after that task has ended.
      bool finished = false, unwound = false;
      auto inner = [](bool& finished, bool& unwound) -> Task<int> {
        struct OnUnwind {
          bool& flag;
          ~OnUnwind() { flag = true; }
        } on_unwind{unwound};
        co_await sleep(milliseconds(1));
        finished = true;
        co_return 1;
      };
      auto timed = co_await with_timeout(inner(finished, unwound), milliseconds(1));
      // Either side may win, but the result must match what happened: a value needs finished to be
      // true and to equal 1, a timeout needs finished to be false, and both need unwound. One bad
      // round keeps the answer false.
      kept_its_word = kept_its_word && unwound && (timed ? *timed == 1 && finished : !finished);
    }
    co_return kept_its_word;
  };
  std::vector<std::future<bool>> races;
  for (int t = 0; t < 8; ++t) races.push_back(boost::asio::co_spawn(runtime.executor(), race(), boost::asio::use_future));
  for (auto& r : races) EXPECT_TRUE(r.get());
}

TEST(WithTimeout, ALimitInsideALimitEndingAtTheSameMomentIsSafe) {
  // The outer limit cancels the inner call just as that call finishes: the cancellation must not
  // reach for state the finished call already freed (a sanitizer build reports it if it does).
  Runtime runtime(4);
  auto race = []() -> Task<int> {
    int answered = 0;
    for (int i = 0; i < 200; ++i) {
      auto inner = []() -> Task<int> {
        auto late = co_await with_timeout(sleep(milliseconds(1)), milliseconds(1));
        co_return late ? 1 : 0;
      };
      auto outer = co_await with_timeout(inner(), milliseconds(1));
      // Both outcomes are allowed in each round, so the sum may be anything from 0 to 200; the
      // point is that every race runs to its end.
      answered += outer ? 1 : 0;
    }
    co_return answered;
  };
  std::vector<std::future<int>> races;
  for (int t = 0; t < 8; ++t) races.push_back(boost::asio::co_spawn(runtime.executor(), race(), boost::asio::use_future));
  for (auto& r : races) EXPECT_LE(r.get(), 200);
}

TEST(WithTimeout, InnerTaskStaysSerializedWithTheAwaitingTasksStrand) {
  Runtime runtime(4);
  auto strand = boost::asio::make_strand(runtime.executor());
  int counter = 0;  // unguarded: only steps of tasks on `strand` touch it
  // The coroutine reaches counter through the lambda object, so count must outlive its tasks; both
  // futures are waited for before it goes.
  auto count = [&counter](int times) -> Task<void> {
    for (int i = 0; i < times; ++i) {
      ++counter;
      // Suspends between increments so that the two tasks interleave on the strand instead of
      // running one after the other.
      co_await testing::yield();
    }
  };
  auto timed_count = [&count](int times) -> Task<bool> {
    co_return (co_await with_timeout(count(times), seconds(20))).has_value();
  };
  auto timed = boost::asio::co_spawn(strand, timed_count(2000), boost::asio::use_future);
  auto plain = boost::asio::co_spawn(strand, count(2000), boost::asio::use_future);
  EXPECT_TRUE(timed.get());
  plain.get();
  // Two tasks of 2000 increments each; a step run outside the strand could lose an update and
  // leave the sum below 4000.
  EXPECT_EQ(counter, 4000);
}

}  // namespace
}  // namespace tirna::platform::async
