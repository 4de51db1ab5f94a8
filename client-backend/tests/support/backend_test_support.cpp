/*
 * Gives backend tests a clock moved by hand and a window that drives a backend and reads its
 * events. The backend asks its gui object for redraws, which counts them and wakes the test
 * thread; that thread then polls the handle for events. Waiting therefore rests on the redraw
 * count, read before each poll so that a wake-up between poll and wait is not lost. Events passed
 * over during a search are kept by the window, while failures to get an event surface as
 * exceptions.
 */
#include "backend_test_support.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "tirna/platform/async/detail/wait_queue.hpp"

#include "tirna/i18n/catalogue.hpp"

namespace tirna::backend::testing {

// Sleepers wait under the clock's mutex with their deadlines, as the runtime's own primitives
// wait (so a runtime that ends takes its sleepers out); advancing wakes the due ones.
struct ManualClock::Core {
  std::mutex mutex;
  time_point now = time_point{} + std::chrono::hours(1);
  platform::async::detail::WaitQueue<std::monostate, time_point> waiters;
  void after_cancel() {}
};

ManualClock::ManualClock() : core_(std::make_shared<Core>()) {}

ManualClock::time_point ManualClock::now() const {
  std::lock_guard held(core_->mutex);
  return core_->now;
}

platform::async::Task<void> ManualClock::sleep_until(time_point deadline) {
  co_await platform::async::detail::wait_on<std::monostate>(core_, deadline,
                                                            [deadline](Core& core) -> std::optional<std::monostate> {
                                                              // A deadline equal to the current time counts as
                                                              // reached, matching the `<=` in advance(), so such a
                                                              // sleep ends without waiting for another advance.
                                                              if (core.now >= deadline) return std::monostate{};
                                                              return std::nullopt;
                                                            });
}

void ManualClock::advance(std::chrono::steady_clock::duration by) {
  std::lock_guard held(core_->mutex);
  core_->now += by;
  // The time moves and the due sleepers are taken out under one lock, so no sleeper can test the
  // old time and then queue up unnoticed. From 1 h, advancing by 5 s completes deadlines up to and
  // including 1 h 5 s and leaves 1 h 6 s waiting.
  for (auto& due : core_->waiters.take_if([now = core_->now](time_point deadline) { return deadline <= now; })) {
    platform::async::detail::complete(std::move(due), {}, std::monostate{});
  }
}

// Counts redraws and wakes a test waiting for the next event.
class RecordingWindow::Gui final : public GuiContext {
 public:
  void request_redraw() override {
    {
      std::lock_guard held(mutex_);
      ++redraws_;
    }
    // Notifying after the lock is released lets the woken thread take the mutex at once.
    changed_.notify_all();
  }
  std::uint64_t redraws() const {
    std::lock_guard held(mutex_);
    return redraws_;
  }
  // Waits until more than `seen` redraws were asked for, or `until` passes; false then.
  bool wait_past(std::uint64_t seen, std::chrono::steady_clock::time_point until) {
    std::unique_lock held(mutex_);
    return changed_.wait_until(held, until, [&] { return redraws_ > seen; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t redraws_ = 0;
};

RecordingWindow::RecordingWindow(BackendOptions options)
    : gui_(std::make_shared<Gui>()), handle_(spawn_backend(gui_, std::move(options))) {}

RecordingWindow::~RecordingWindow() { handle_.close(); }

BackendEvent RecordingWindow::next(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The count must be read before polling. If it is 4, the poll finds nothing and a redraw then
    // makes it 5, wait_past(4) returns immediately and the loop polls again.
    const std::uint64_t seen = gui_->redraws();
    if (auto event = handle_.poll()) return std::move(*event);
    if (handle_.finished()) throw std::runtime_error("the backend has ended; no further event");
    if (!gui_->wait_past(seen, until)) throw std::runtime_error("no event came within the limit");
  }
}

BackendEvent RecordingWindow::wait_until(const std::function<bool(const BackendEvent&)>& accept,
                                         std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Once the limit is spent, `left` is negative and becomes 0, so next() still polls once and
    // can return an event that is already queued.
    BackendEvent event = next(std::max(left, std::chrono::milliseconds(0)));
    if (accept(event)) return event;
    skipped_.push_back(std::move(event));
  }
}

std::uint64_t RecordingWindow::redraws() const { return gui_->redraws(); }

std::vector<BackendEvent> RecordingWindow::close() {
  handle_.close();
  std::vector<BackendEvent> rest;
  while (auto event = handle_.poll()) rest.push_back(std::move(*event));
  return rest;
}

bool RecordingWindow::wait_for_redraws_until(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::uint64_t seen = gui_->redraws();
    if (done()) return true;
    // A last check after the timeout catches a condition that came true without a further redraw.
    if (!gui_->wait_past(seen, until)) return done();
  }
}

std::string RecordingWindow::describe(const BackendEvent& event) {
  if (const auto* error = event.as<BackendEvent::Error>()) return ": " + error->text.text();
  if (const auto* failed = event.as<BackendEvent::LoginFailed>()) return ": " + failed->message.text();
  if (const auto* notice = event.as<BackendEvent::Notice>()) return ": " + notice->text.text();
  return {};
}

BackendCommand marker_command() {
  return BackendCommand::Register{
      .node_address = "http://127.0.0.1:9", .profile_dir = "/nonexistent", .username = "ab", .invite = std::nullopt};
}

bool is_marker_answer(const BackendEvent& event) {
  const auto* failed = event.as<BackendEvent::LoginFailed>();
  return failed != nullptr && failed->message.id() == "common-username-message-1";
}

std::string english(const ShownText& text) { return text.text_in("en"); }

}  // namespace tirna::backend::testing
