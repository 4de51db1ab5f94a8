// The window's loop on the virtual screen: a wake runs the program's step, and a frame follows
// only when the step says what is shown changed, a redraw was asked for, or input came; a window
// that is not on the screen keeps stepping, draws nothing, and draws once when it is back.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>

#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/frame_driver.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "tirna/platform/ui/window.hpp"

namespace tirna::platform::ui {
namespace {

using namespace std::chrono_literals;

class WindowLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto display = start_virtual_display();
    ASSERT_TRUE(display) << display.error().chain_text();
    auto opened = Window::open({});
    ASSERT_TRUE(opened) << opened.error().chain_text();
    window_.emplace(std::move(*opened));
  }

  // Runs the window until the frames of its opening have settled, then `script`, one step each
  // 20 ms (each saying whether it changed what is shown); gives the frames drawn after each step
  // of the script, before the next.
  std::vector<std::uint64_t> frames_after(const std::vector<std::function<bool()>>& script) {
    std::vector<std::uint64_t> frames;
    std::uint64_t seen = 0;
    int quiet_steps = 0;
    std::size_t next = 0;
    window_->run(
        [&] {
          const std::uint64_t drawn = window_->frames_drawn();
          const std::uint64_t since = drawn - seen;
          seen = drawn;
          request_step_after(20ms);
          if (quiet_steps < 5) {
            quiet_steps = since == 0 ? quiet_steps + 1 : 0;
            return false;
          }
          if (next > 0) frames.push_back(since);
          if (next == script.size()) {
            close_window();
            return false;
          }
          return script[next++]();
        },
        [] { central_panel([] { label("Tirna"); }); });
    return frames;
  }

  Window& window() { return *window_; }

 private:
  std::optional<Window> window_;
};

std::uint64_t total(const std::vector<std::uint64_t>& frames, std::size_t from, std::size_t to) {
  return std::accumulate(frames.begin() + long(from), frames.begin() + long(to), std::uint64_t{0});
}

TEST_F(WindowLoopTest, OnlyAStepThatChangedWhatIsShownOrARedrawDrawsAFrame) {
  const auto unchanged = [] { return false; };
  const auto changed = [] { return true; };
  const Waker waker = window().waker();
  const auto redraw = [&] {
    waker.redraw();
    return false;
  };
  const auto woken = [&] {
    waker.wake();
    return false;
  };
  const auto frames = frames_after({unchanged, woken, unchanged, changed, unchanged, redraw, unchanged});
  // The step runs before every frame: the frame of the redraw follows the step after it.
  EXPECT_EQ(frames, (std::vector<std::uint64_t>{0, 0, 0, 1, 0, 0, 1}));
}

TEST_F(WindowLoopTest, AnUnmappedWindowStepsWithoutDrawingAndDrawsOnceWhenMappedAgain) {
  GLFWwindow* glfw = glfwGetCurrentContext();
  ASSERT_NE(glfw, nullptr);
  int steps_while_hidden = 0;
  const auto hide = [&] {
    glfwHideWindow(glfw);
    return true;
  };
  const auto changed_while_hidden = [&] {
    ++steps_while_hidden;
    return true;
  };
  const auto show = [&] {
    // Mapped without taking the focus, whose change would draw a frame of its own.
    glfwSetWindowAttrib(glfw, GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfwShowWindow(glfw);
    return false;
  };
  const auto unchanged = [] { return false; };
  const auto frames = frames_after({hide, changed_while_hidden, changed_while_hidden, show, unchanged, unchanged,
                                    unchanged, unchanged});
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_EQ(steps_while_hidden, 2);
  EXPECT_EQ(total(frames, 0, 3), 0u) << "drawn while unmapped";
  EXPECT_EQ(total(frames, 3, 8), 1u) << "drawn once mapped again";
}

}  // namespace
}  // namespace tirna::platform::ui
