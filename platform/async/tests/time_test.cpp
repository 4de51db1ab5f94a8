#include "tirna/platform/async/time.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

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
  EXPECT_EQ(runtime.block_on(with_timeout(stubborn(), milliseconds(10))), Timed<int>(7));
}

}  // namespace
}  // namespace tirna::platform::async
