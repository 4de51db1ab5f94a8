// tirna-ui-demo: the kit's pieces in a window.
//   --exit-after-ms N  closes the window after N ms and prints the number of frames drawn
//   --report-first-frame  prints "first frame" once the first frame is on screen

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "demo_frame.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/window.hpp"

using namespace tirna::platform::ui;

int main(int argc, char** argv) {
  long exit_after_ms = -1;
  bool report_first_frame = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exit-after-ms") == 0 && i + 1 < argc) exit_after_ms = std::atol(argv[++i]);
    if (std::strcmp(argv[i], "--report-first-frame") == 0) report_first_frame = true;
  }
  WindowOptions options;
  options.title = "Tirna UI demo";
  options.width = 1200;
  options.height = 800;
  auto window = Window::open(options);
  if (!window) {
    std::fprintf(stderr, "%s\n", window.error().chain_text().c_str());
    return 1;
  }
  std::atomic<bool> stop{false};
  std::thread timer;
  if (exit_after_ms >= 0) {
    timer = std::thread([&, waker = window->waker()] {
      std::this_thread::sleep_for(std::chrono::milliseconds(exit_after_ms));
      stop = true;
      waker.wake();
    });
  }
  demo::DemoState state;
  const auto report_shown = [&] {
    if (report_first_frame && window->frames_drawn() == 1) {
      std::printf("first frame\n");
      std::fflush(stdout);
    }
  };
  window->run(
      [&] {
        if (stop) close_window();
        return false;  // the demo's state changes only with input
      },
      [&] {
        if (window->frames_drawn() == 0) note_text(demo::demo_texts());
        demo::draw_demo(state);
      },
      report_shown);
  if (timer.joinable()) timer.join();
  if (exit_after_ms >= 0) std::printf("frames %llu\n", static_cast<unsigned long long>(window->frames_drawn()));
  return 0;
}
