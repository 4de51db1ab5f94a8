// The backend's end in every order: its runtime ending before the commands do, and the handle
// closed from several threads at once and again.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "backend_test_support.hpp"
#include "bridge/event_queue.hpp"
#include "loop/run_loop.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::backend::testing::loop_tests {
namespace {

using std::chrono::microseconds;

class NoWindow final : public GuiContext {
 public:
  void request_redraw() override {}
};

// The loop's runtime ends at a random moment of the loop's start (before it first waits, or while
// it waits), and the commands end later, from another thread, as BackendHandle::close ends them:
// the loop's task went with its runtime, so the end of the commands wakes nothing.
TEST(LoopEndTest, CommandsEndingAfterTheLoopsRuntimeWakeNothing) {
  std::minstd_rand random(52);
  std::uniform_int_distribution<int> delay_us(0, 2000);
  for (int round = 0; round < 200; ++round) {
    auto wake = std::make_shared<Wake>();
    Inbox<BackendCommand> commands(wake);
    auto runtime = std::make_unique<platform::async::Runtime>(2);
    platform::async::spawn(runtime->executor(),
                           run_backend_loop(LoopParts{.events = EventSink(std::make_shared<EventQueue>(), nullptr),
                                                      .commands = commands,
                                                      .wake = wake,
                                                      .clock = steady_monotonic_clock(),
                                                      .executor = runtime->executor(),
                                                      .blocking = &runtime->blocking_pool(),
                                                      .files = nullptr,
                                                      .calls = nullptr}));
    std::this_thread::sleep_for(microseconds(delay_us(random)));
    runtime.reset();
    const auto close_after = microseconds(delay_us(random));
    std::thread closer([&] {
      std::this_thread::sleep_for(close_after);
      commands.close();
    });
    closer.join();
    // Only this test and the commands still hold the wake: the loop's frame is gone.
    EXPECT_EQ(wake.use_count(), 2) << "round " << round;
  }
}

// Two threads close one handle at random moments of the backend's life (starting, running a
// command, ending), and its end closes it once more.
TEST(LoopEndTest, AHandleClosedFromTwoThreadsAtOnceAndAgainEndsOnce) {
  std::minstd_rand random(52);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  auto gui = std::make_shared<NoWindow>();
  for (int round = 0; round < 200; ++round) {
    BackendHandle handle = spawn_backend(gui, BackendOptions{.workers = 2});
    if (round % 2 == 0) handle.send(marker_command());
    const auto first = microseconds(delay_us(random)), second = microseconds(delay_us(random));
    std::thread one([&] {
      std::this_thread::sleep_for(first);
      handle.close();
    });
    std::thread other([&] {
      std::this_thread::sleep_for(second);
      handle.close();
    });
    one.join();
    other.join();
    while (handle.poll()) {
    }
    EXPECT_TRUE(handle.finished()) << "round " << round;
  }
}

}  // namespace
}  // namespace tirna::backend::testing::loop_tests
