#pragma once
// The screen capture thread: while the user shares the screen, it grabs one monitor's picture
// 5, 10 or 15 times a second by video quality and hands it to the call's screen source. A failure
// leaves its text in the error slot and ends the thread. Beside it, the monitor list to choose from.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tirna/core/video/camera_thread.hpp"
#include "tirna/core/video/capture_state.hpp"
#include "tirna/core/video/stop_signal.hpp"
#include "tirna/core/voice/media_quality.hpp"
#include "tirna/platform/capture/screen.hpp"

namespace tirna::core::video {

struct MonitorEntry {
  std::size_t index;
  std::string label;  // the name, then " (width×height)" when the size is known
};

// The system's monitors, asked afresh; empty when they cannot be listed. A monitor is named by
// its friendly name, else its device name, else its 1-based number.
std::vector<MonitorEntry> list_monitors(platform::capture::Screens& screens);

// How long the thread sleeps after a capture that took `elapsed`: the rest of the turn of
// 1000 / (5·quality + 5) ms, nothing when the capture took longer.
std::chrono::milliseconds screen_turn_rest(std::chrono::steady_clock::duration elapsed, voice::MediaQuality quality);

struct ScreenThreadShared {
  StopSignal stop;
  std::mutex error_mutex;
  std::optional<std::string> error;
};

// What the window keeps of a running screen thread; dropping it raises the stop flag, which the
// thread sees within 100 ms.
class ScreenThreadHandle {
 public:
  explicit ScreenThreadHandle(std::shared_ptr<ScreenThreadShared> shared) : shared_(std::move(shared)) {}
  ScreenThreadHandle(ScreenThreadHandle&&) noexcept = default;
  ScreenThreadHandle& operator=(ScreenThreadHandle&& other) noexcept;
  ~ScreenThreadHandle();

  std::optional<std::string> take_error() const;

 private:
  std::shared_ptr<ScreenThreadShared> shared_;
};

// Shares the monitor at `monitor_index`, or the first one when the index is beyond the list.
ScreenThreadHandle start_screen_thread(std::shared_ptr<CaptureState> source, std::size_t monitor_index, Redraw redraw,
                                       std::shared_ptr<platform::capture::Screens> screens);

}  // namespace tirna::core::video
