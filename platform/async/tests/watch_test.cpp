/*
 * Checks the two ways a wait on a Watch can end: set once the setter has set the flag, gone once
 * the setter is destroyed without doing so. Several tasks wait on copies of one watch and tally
 * their results in Waiters, which the test polls until all have reported.
 */
#include "tirna/platform/async/watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "test_support.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::platform::async {
namespace {

using testing::eventually;
using testing::yield;

// Counts how the waits on a flag ended.
struct Waiters {
  std::atomic<int> set = 0, gone = 0;
  Task<void> wait(Watch watch) {
    const WatchResult result = co_await watch.wait();
    ++(result == WatchResult::set ? set : gone);
  }
};

TEST(Watch, SetWakesEveryWaiterAndLaterWaitsReturnAtOnce) {
  Runtime runtime(4);
  auto [setter, watch] = make_watch();
  Waiters waiters;
  for (int i = 0; i < 20; ++i) spawn(runtime.executor(), waiters.wait(watch));
  EXPECT_FALSE(watch.is_set());
  setter.set();
  EXPECT_TRUE(runtime.block_on(eventually([&] { return waiters.set == 20; })));
  EXPECT_TRUE(watch.is_set());
  { auto dropped = std::move(setter); }  // a set flag stays set when the setter goes
  EXPECT_EQ(runtime.block_on(watch.wait()), WatchResult::set);
  EXPECT_EQ(waiters.gone, 0);
}

TEST(Watch, DroppedSetterWakesWaitersWithGone) {
  Runtime runtime(2);
  auto [setter, watch] = make_watch();
  Waiters waiters;
  for (int i = 0; i < 5; ++i) spawn(runtime.executor(), waiters.wait(watch));
  // Gives the waiters time to start, so that the zero below shows they do not end while the setter
  // lives.
  runtime.block_on(yield());
  EXPECT_EQ(waiters.gone, 0);
  { auto dropped = std::move(setter); }
  EXPECT_TRUE(runtime.block_on(eventually([&] { return waiters.gone == 5; })));
  // A wait begun after the setter is gone must also end, not hang.
  EXPECT_EQ(runtime.block_on(watch.wait()), WatchResult::gone);
  EXPECT_FALSE(watch.is_set());
}

}  // namespace
}  // namespace tirna::platform::async
