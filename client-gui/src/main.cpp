// tirna: the desktop program. The command line decides what this start does (StartPlan); only a
// normal start opens the window.
// For the benchmarks:
//   --report-first-frame  prints "first frame" once the first frame is on screen
//   --exit-after-ms N     closes the window after N ms and prints the number of frames drawn
//   --report-frames       prints "frame N" after each frame is on screen
//   --sign-in NAME        signs in as NAME with the key kept on this computer

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/create_app.hpp"
#include "startup/program_icon.hpp"
#include "startup/start_plan.hpp"
#include "startup/window_options.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/a11y/bridge.hpp"
#include "tirna/platform/desktop/desktop_entry.hpp"
#include "tirna/platform/desktop/install.hpp"
#include "tirna/platform/desktop/instance.hpp"
#include "tirna/platform/desktop/notifications.hpp"
#include "tirna/platform/desktop/open_dialog.hpp"
#include "tirna/platform/desktop/save_dialog.hpp"
#include "tirna/platform/desktop/startup.hpp"
#include "tirna/platform/desktop/update.hpp"
#include "tirna/platform/ui/access.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/window.hpp"

namespace desktop = tirna::platform::desktop;
namespace ui = tirna::platform::ui;
using tirna::gui::StartPlan;

namespace {

// Falls back to the command as typed, which may be a relative path.
std::filesystem::path program_path(const char* argv0) {
  if (auto exe = desktop::current_exe()) return *exe;
  return argv0;
}

}  // namespace

// Runs in stages whose order matters: the benchmark options are taken out, the starts that need no
// window return early, then the window and the desktop services are set up, and last the app is
// wired to them and the frame loop runs.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  bool report_first_frame = false;
  bool report_frames = false;
  long exit_after_ms = -1;
  std::optional<std::string> sign_in;
  // Erasing an option moves the next argument into place i, so i advances only past arguments that
  // are kept. What remains goes to plan_start, including an option whose value is missing.
  for (std::size_t i = 1; i < args.size();) {
    if (args[i] == "--report-first-frame") {
      report_first_frame = true;
      args.erase(args.begin() + long(i));
    } else if (args[i] == "--report-frames") {
      report_frames = true;
      args.erase(args.begin() + long(i));
    } else if (args[i] == "--exit-after-ms" && i + 1 < args.size()) {
      // Text that is no number gives 0, which closes the window almost at once; a negative number
      // leaves the timer off.
      exit_after_ms = std::atol(args[i + 1].c_str());
      args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
    } else if (args[i] == "--sign-in" && i + 1 < args.size()) {
      sign_in = args[i + 1];
      args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
    } else {
      ++i;
    }
  }
  const StartPlan plan = tirna::gui::plan_start(args);
  const std::filesystem::path program = program_path(argv[0]);

  if (plan.kind == StartPlan::Kind::TestNotify) {
    const int status = desktop::run_test_notify(tirna::gui::program_icon_png(), std::cout);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the notification server shows it meanwhile
    return status;
  }
  // Skipped for a start that carries a link. Runs before the self-install and self-update
  // branches, which return.
  if (!plan.link) desktop::handle_install_args(plan.install_args, program, std::cerr);
  if (plan.kind == StartPlan::Kind::SelfInstall) return desktop::run_self_install(program, std::cerr);
  if (plan.kind == StartPlan::Kind::SelfUpdate)
    return desktop::run_self_update(plan.update_base,
                                    desktop::UpdateSettings::for_running_program(tirna::core::CLIENT_VERSION), std::cerr);
  // When a running instance takes the link, this process ends before opening a second window.
  if (plan.link && desktop::send_to_running_instance(*plan.link)) return 0;

  auto window = ui::Window::open(tirna::gui::main_window_options());
  if (!window) {
    std::cerr << "Error: " << window.error().chain_text() << '\n';
    return 1;
  }
  // Each callback below keeps its own copy, with which it can wake the frame loop.
  const ui::Waker waker = window->waker();
  // Screen readers read each frame's labels off the accessibility bus; without one, nothing runs.
  const auto accessibility = tirna::platform::a11y::Bridge::start("Tirna");
  if (accessibility) window->observe_frames([&](const ui::AccessFrame& frame) { accessibility->publish(frame); });
  desktop::NotificationOptions notify_options;
  notify_options.wake = [waker] { waker.wake(); };
  auto notifications = desktop::init_notifications(tirna::gui::program_icon_png(), notify_options);
  // The listener only wakes the loop; the app fetches the link itself through `take_link`.
  auto listener = desktop::InstanceListener::start([waker] { waker.wake(); });

  // Declared after the listener and the notifications, so it is destroyed before them. Its
  // callbacks hold references to both, which therefore stay valid for as long as the app lives.
  auto app = tirna::gui::create_app(waker, tirna::gui::default_node_address(), std::chrono::steady_clock::now());
  app->pending_link = plan.link;
  if (sign_in) tirna::gui::sign_in_with_kept_key(*app, *sign_in);
  if (listener) app->desktop.take_link = [&] { return listener->take_link(); };
  app->desktop.request_attention = [] { ui::request_attention(); };
  app->desktop.save_dialog = desktop::portal_save_dialog();
  // Builds a callback that owns its request and can be called again and again. A failed dialog is
  // reported on stderr and reaches the app as no choice.
  const auto chooser = [](desktop::OpenRequest request) {
    return [request = std::move(request)]() -> std::optional<std::filesystem::path> {
      auto chosen = desktop::portal_open_file(request);
      if (!chosen) {
        std::cerr << "Error: " << chosen.error().text() << '\n';
        return std::nullopt;
      }
      return *chosen;
    };
  };
  app->desktop.choose_picture =
      chooser({{{std::string(tirna::i18n::tr("gui-app-render-chat-43")), {"png", "jpg", "jpeg"}}}});
  app->desktop.choose_file = chooser({});
  app->desktop.start_update = [](std::string install_address) {
    auto settings = desktop::UpdateSettings::for_running_program(tirna::core::CLIENT_VERSION);
    if (settings) return desktop::start_update(std::move(install_address), std::move(*settings));
    // Settings that cannot be made are reported through a channel like a real update's, so the
    // banner shows this error the same way as a failed download.
    auto [sender, receiver] = desktop::make_update_channel();
    sender.send(desktop::UpdateFailed{settings.error().text()});
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(receiver);
  };
  // When notifications could not be started, the app goes on without these two callbacks.
  if (notifications) {
    app->desktop.take_notification_click = [&] { return notifications->take_activation(); };
    app->desktop.notify = [&](std::string title, std::string body, const tirna::common::Uuid& conversation) {
      notifications->notify(std::move(title), std::move(body), conversation);
    };
  }
  // Written by the timer thread and read by the loop, hence atomic.
  std::atomic<bool> stop{false};
  std::thread timer;
  if (exit_after_ms >= 0) {
    timer = std::thread([&stop, waker, exit_after_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(exit_after_ms));
      // Set before the wake, so the loop sees it when it runs again.
      stop = true;
      waker.wake();
    });
  }
  const auto after_frame = [&] {
    if (report_frames) {
      std::printf("frame %llu\n", static_cast<unsigned long long>(window->frames_drawn()));
      std::fflush(stdout);
    }
    // Everything below happens once, after the first frame. The thread started there is detached
    // and may outlast this function's locals, so it takes its own copy of the path.
    if (window->frames_drawn() != 1) return;
    if (report_first_frame) {
      std::printf("first frame\n");
      std::fflush(stdout);
    }
    // Registering the link handler runs xdg-mime and its helpers: not before the window shows.
    std::thread([program] { desktop::register_url_protocol(program); }).detach();
  };
  window->run(
      [&] {
        // The timer thread only sets the flag; the window is closed here, from within the loop.
        if (stop) ui::close_window();
        return tirna::gui::pump_events(*app);
      },
      [&] { tirna::gui::draw_app(*app); }, after_frame);
  // Destroying a thread that is still joinable ends the program abnormally, and this one refers to
  // `stop`. If the user closes the window early, the join waits out the rest of the delay.
  if (timer.joinable()) timer.join();
  if (exit_after_ms >= 0) std::printf("frames %llu\n", static_cast<unsigned long long>(window->frames_drawn()));
  return 0;
}
