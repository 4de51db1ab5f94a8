// The window's speed on a virtual screen with Mesa's software GL: from process start to the first
// frame on screen (goal 300 ms), the time of one frame of an idle screen, and that an idle window
// draws no frames (at most one a second).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "child_program.hpp"
#include "demo_frame.hpp"
#include "tirna/platform/ui/frame_driver.hpp"

namespace {

using namespace tirna::platform::ui;
using tirna::bench::ChildProgram;
using tirna::bench::finish;
using tirna::bench::read_line;
using tirna::bench::start_child;

ChildProgram start_demo(const std::string& arguments) { return start_child(std::string(TIRNA_UI_DEMO) + " " + arguments); }

void BM_ProcessStartToFirstFrame(benchmark::State& state) {
  if (auto display = start_virtual_display(); !display) {
    state.SkipWithError(display.error().chain_text().c_str());
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ChildProgram child = start_demo("--report-first-frame");
    const std::string line = read_line(child.out);
    const auto shown = std::chrono::steady_clock::now();
    finish(child, true);
    if (line != "first frame\n") {
      state.SkipWithError("the demo did not report its first frame");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
  }
  state.counters["goal_ms"] = 300;
}
BENCHMARK(BM_ProcessStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IdleDemoFrame(benchmark::State& state) {
  auto driver = FrameDriver::start();
  if (!driver) {
    state.SkipWithError(driver.error().chain_text().c_str());
    return;
  }
  demo::DemoState screen;
  driver->set_frame([&] { demo::draw_demo(screen); });
  driver->run_until_idle();
  for (auto _ : state) driver->run_frame();
}
BENCHMARK(BM_IdleDemoFrame)->Unit(benchmark::kMillisecond);

// Frames an untouched window draws in 3 s after it opened (the first ones settle the layout).
void BM_IdleWindowDrawsNoFrames(benchmark::State& state) {
  if (auto display = start_virtual_display(); !display) {
    state.SkipWithError(display.error().chain_text().c_str());
    return;
  }
  long frames = 0;
  for (auto _ : state) {
    ChildProgram child = start_demo("--exit-after-ms 3000");
    const std::string line = read_line(child.out);
    finish(child, false);
    if (std::sscanf(line.c_str(), "frames %ld", &frames) != 1) {
      state.SkipWithError("the demo did not report its frames");
      return;
    }
  }
  state.counters["frames_in_3s"] = double(frames);
  state.counters["ceiling"] = 3 + 3;  // the settling frames, then at most one a second
}
BENCHMARK(BM_IdleWindowDrawsNoFrames)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
