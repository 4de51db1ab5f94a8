#pragma once
// Shared by the backend's test programs: a window that records the events of a backend it drives
// only through BackendHandle and counts the redraws asked of it, a clock the test moves by hand,
// and small helpers for commands and events.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_test_support.hpp"
#include "tirna/backend/backend.hpp"
#include "tirna/backend/clock.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/backend/events.hpp"

namespace tirna::backend::testing {

using core::testing::message;
using core::testing::RecordedDiagnostics;
using core::testing::TempFolder;

// How long a test waits for an event it expects: a failure limit, never a pause. The thread
// sanitizer slows picture and sound work about tenfold.
#if defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::seconds kEventLimit{120};
#else
inline constexpr std::chrono::seconds kEventLimit{30};
#endif

// A monotonic clock that moves only when the test says so.
class ManualClock final : public MonotonicClock {
 public:
  ManualClock();
  time_point now() const override;
  platform::async::Task<void> sleep_until(time_point deadline) override;
  // Moves the time on and wakes every sleep whose deadline it reached.
  void advance(std::chrono::steady_clock::duration by);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// The window's side of a backend: takes its events in order and counts its redraw requests.
class RecordingWindow {
 public:
  explicit RecordingWindow(BackendOptions options = {});
  ~RecordingWindow();

  void send(BackendCommand command) const { handle_.send(std::move(command)); }
  // The next event not returned yet; the test fails (throws) when none comes within the limit.
  BackendEvent next(std::chrono::milliseconds limit = kEventLimit);
  // The next event, which must be an `Event`.
  template <class Event>
  Event next_as(std::chrono::milliseconds limit = kEventLimit) {
    BackendEvent event = next(limit);
    if (!event.is<Event>()) {
      throw std::runtime_error("expected event " + std::to_string(event_tag<Event>) + ", got " +
                               std::to_string(event.tag()) + describe(event));
    }
    return std::get<Event>(std::move(event.value));
  }
  // Skips events until one that `accept` takes; the skipped ones are kept in skipped().
  BackendEvent wait_until(const std::function<bool(const BackendEvent&)>& accept,
                          std::chrono::milliseconds limit = kEventLimit);
  // Skips events until an `Event` that `accept` takes.
  template <class Event>
  Event wait_for(std::function<bool(const Event&)> accept = {}, std::chrono::milliseconds limit = kEventLimit) {
    BackendEvent event = wait_until(
        [&](const BackendEvent& any) {
          const Event* wanted = any.as<Event>();
          return wanted != nullptr && (!accept || accept(*wanted));
        },
        limit);
    return std::get<Event>(std::move(event.value));
  }
  // The events wait_for passed over, oldest first.
  const std::vector<BackendEvent>& skipped() const noexcept { return skipped_; }
  void forget_skipped() { skipped_.clear(); }

  std::uint64_t redraws() const;
  // Checks `done` after every redraw until it holds (what the window reads without events, such
  // as the files registry); false when the limit passed first.
  bool wait_for_redraws_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kEventLimit) const;
  // Ends the backend (BackendHandle::close) and returns the events it had still sent.
  std::vector<BackendEvent> close();
  const BackendHandle& handle() const noexcept { return handle_; }

  // A text for test failures: the text of an error, notice or refusal event.
  static std::string describe(const BackendEvent& event);

 private:
  class Gui;
  std::shared_ptr<Gui> gui_;
  BackendHandle handle_;
  std::vector<BackendEvent> skipped_;
};

// A command with an immediate answer and no network: Register with a name that is too short
// answers LoginFailed at once. Sent after other commands, its answer shows they are done.
BackendCommand marker_command();
bool is_marker_answer(const BackendEvent& event);

// The catalogue text in English of an event's shown text.
std::string english(const ShownText& text);

}  // namespace tirna::backend::testing
