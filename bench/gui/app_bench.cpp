// The program's window on a virtual screen with Mesa's software GL: from process start to the
// first frame of the login screen (goal 300 ms), the frame time of an idle main frame, the frames
// an untouched program draws (at most one a second), and resident memory after a sign-in.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/create_app.hpp"
#include "child_program.hpp"
#include "tirna/platform/ui/frame_driver.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

namespace ui = tirna::platform::ui;
namespace gui = tirna::gui;
using namespace std::chrono_literals;
using tirna::bench::ChildProgram;
using tirna::bench::finish;
using tirna::bench::read_line;
using tirna::bench::start_child;

// The program with private folders, pointed at a closed loopback port (its node question fails).
ChildProgram start_program(const std::string& arguments, const std::filesystem::path& home) {
  return start_child(std::string(TIRNA_PROGRAM) + " " + arguments, [&] {
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);  // the link handler's registration
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    ::setenv("TIRNA_NODE_ADDRESS", "http://127.0.0.1:9", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tirna-bench-bus", 1);
  });
}

std::filesystem::path private_home() {
  auto home = std::filesystem::temp_directory_path() / ("tirna-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / "data");
  std::filesystem::create_directories(home / "config");
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  return home;
}

void BM_ProgramStartToFirstFrame(benchmark::State& state) {
  if (auto display = ui::start_virtual_display(); !display) {
    state.SkipWithError(display.error().chain_text().c_str());
    return;
  }
  const auto home = private_home();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ChildProgram child = start_program("--report-first-frame", home);
    const std::string line = read_line(child.out);
    const auto shown = std::chrono::steady_clock::now();
    finish(child, true);
    if (line != "first frame\n") {
      state.SkipWithError("the program did not report its first frame");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
  }
  std::filesystem::remove_all(home);
  state.counters["goal_ms"] = 300;
}
BENCHMARK(BM_ProgramStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Frames the untouched program draws in 5 s on its login screen (the first ones settle the layout).
void BM_IdleProgramFrames(benchmark::State& state) {
  if (auto display = ui::start_virtual_display(); !display) {
    state.SkipWithError(display.error().chain_text().c_str());
    return;
  }
  const auto home = private_home();
  long frames = 0;
  for (auto _ : state) {
    ChildProgram child = start_program("--exit-after-ms 5000", home);
    const std::string line = read_line(child.out);
    finish(child, false);
    if (std::sscanf(line.c_str(), "frames %ld", &frames) != 1) {
      state.SkipWithError("the program did not report its frames");
      return;
    }
  }
  std::filesystem::remove_all(home);
  state.counters["frames_in_5s"] = double(frames);
  state.counters["ceiling"] = 5 + 5;  // the settling frames, then at most one a second
}
BENCHMARK(BM_IdleProgramFrames)->Unit(benchmark::kSecond)->Iterations(1);

class NoRedraw final : public tirna::backend::GuiContext {
 public:
  void request_redraw() override {}
};

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A real sign-in (a new account on the test node) in the frame driver, then frames of the idle
// main frame; the resident memory is read after the sign-in.
void BM_IdleMainFrame(benchmark::State& state) {
  const auto home = private_home();
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tirna-bench-bus", 1);  // stores keep a key file
  auto driver = ui::FrameDriver::start();
  if (!driver) {
    state.SkipWithError(driver.error().chain_text().c_str());
    return;
  }
  tirna::testnode::TestNode node;
  gui::prepare_start(node.address());
  auto app = std::make_unique<gui::App>(
      gui::backend_port(tirna::backend::spawn_backend(std::make_shared<NoRedraw>())), node.address(),
      driver->clock().now());
  driver->set_frame([&] {
    gui::pump_events(*app);
    gui::draw_app(*app);
  });
  std::get<gui::LoginScreen>(app->screen).form.username = "bench";
  std::get<gui::LoginScreen>(app->screen).form.mode = gui::SignInMode::NoPassword;
  driver->run_until_idle();
  driver->click_label("Create a new account");
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!std::holds_alternative<gui::RecoveryPhraseScreen>(app->screen) && std::chrono::steady_clock::now() < deadline) {
    driver->run_frame();
    std::this_thread::sleep_for(2ms);
  }
  if (auto* phrase = std::get_if<gui::RecoveryPhraseScreen>(&app->screen)) phrase->saved = true;
  driver->run_until_idle();
  driver->click_label("Continue to chat");
  driver->run_until_idle();
  if (!app->signed_in()) {
    state.SkipWithError("the sign-in did not finish");
    return;
  }
  const long rss = resident_kib();
  for (auto _ : state) driver->run_frame();
  state.counters["rss_after_sign_in_MiB"] = double(rss) / 1024;
  app.reset();
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_IdleMainFrame)->Unit(benchmark::kMillisecond);

}  // namespace
