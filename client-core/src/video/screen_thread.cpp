/*
 * Captures one monitor on a detached thread and submits its pictures to a CaptureState, resting
 * between turns to hold the rate set by the video quality. The thread and its handle share a
 * ScreenThreadShared: the handle's destructor raises the stop flag, and the thread leaves an error
 * there before it ends. list_monitors supplies the indexes that start_screen_thread takes.
 */
#include "tirna/core/video/screen_thread.hpp"

#include <thread>

#include "diagnostics.hpp"

namespace tirna::core::video {
namespace {

namespace capture = platform::capture;

void run_screen(CaptureState& source, ScreenThreadShared& shared, std::size_t monitor_index,
                capture::Screens& screens) {
  auto monitors = screens.monitors();
  if (!monitors) throw std::runtime_error(monitors.error().text());
  if (monitors->empty()) throw std::runtime_error("мониторы не найдены");
  // An index past the end, as after a monitor is unplugged, falls back to the first monitor.
  auto monitor = screens.open(monitor_index < monitors->size() ? monitor_index : 0);
  if (!monitor) throw std::runtime_error(monitor.error().text());
  while (!shared.stop.raised()) {
    // Timed from before the capture, so that capturing and converting count towards the turn and
    // shorten the rest.
    const auto started = std::chrono::steady_clock::now();
    {
      // The inner block frees the picture before the wait, so its memory is not held while the
      // thread rests.
      auto picture = (*monitor)->capture();
      if (!picture) throw std::runtime_error(picture.error().text());
      source.submit_frame(picture->width, picture->height, picture->rgba);
    }
    // The wait ends at once when the flag is raised.
    shared.stop.wait_for(screen_turn_rest(std::chrono::steady_clock::now() - started, voice::video_quality()));
  }
}

void screen_thread(std::shared_ptr<CaptureState> source, std::shared_ptr<ScreenThreadShared> shared,
                   std::size_t monitor_index, Redraw redraw, std::shared_ptr<capture::Screens> screens) {
  try {
    run_screen(*source, *shared, monitor_index, *screens);
    // A requested stop ends here, without an error or a redraw.
    return;
  } catch (const std::exception& error) {
    detail::write_diagnostic(std::string("[screen] ") + error.what());
    // This lock ends with the catch block, before redraw runs, so the callback may call take_error
    // without blocking on it.
    std::lock_guard lock(shared->error_mutex);
    shared->error = error.what();
  }
  redraw();
}

}  // namespace

// A failed query gives an empty list, the same as having no monitors.
std::vector<MonitorEntry> list_monitors(capture::Screens& screens) {
  std::vector<MonitorEntry> entries;
  auto monitors = screens.monitors();
  if (!monitors) return entries;
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    const auto& monitor = (*monitors)[i];
    // The friendly name is preferred, then the device name, then a number counted from one: index
    // 0 shows as "1".
    std::string label = monitor.friendly_name.value_or(monitor.device_name.value_or(std::to_string(i + 1)));
    if (monitor.width && monitor.height) {
      label += " (" + std::to_string(*monitor.width) + "\u00D7" + std::to_string(*monitor.height) + ")";
    }
    entries.push_back({i, std::move(label)});
  }
  return entries;
}

// The rest is what remains of the turn. Quality value 2 gives 1000 / 15 = 66 ms, so after 20 ms of
// work 46 ms are left; a turn that overran gets no rest.
std::chrono::milliseconds screen_turn_rest(std::chrono::steady_clock::duration elapsed, voice::MediaQuality quality) {
  const auto q = static_cast<int>(voice::media_quality_from_byte(static_cast<std::uint8_t>(quality)));
  const std::chrono::milliseconds turn(1000 / (5 * q + 5));
  if (elapsed >= std::chrono::seconds(1) || elapsed > turn) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(turn - elapsed);
}

ScreenThreadHandle& ScreenThreadHandle::operator=(ScreenThreadHandle&& other) noexcept {
  if (this != &other) {
    // Destroying this local raises the old thread's stop flag before the handle takes over the new
    // state.
    ScreenThreadHandle dropped(std::move(*this));
    shared_ = std::move(other.shared_);
  }
  return *this;
}

ScreenThreadHandle::~ScreenThreadHandle() {
  if (shared_) shared_->stop.raise();
}

std::optional<std::string> ScreenThreadHandle::take_error() const {
  std::lock_guard lock(shared_->error_mutex);
  return std::exchange(shared_->error, std::nullopt);
}

ScreenThreadHandle start_screen_thread(std::shared_ptr<CaptureState> source, std::size_t monitor_index, Redraw redraw,
                                       std::shared_ptr<capture::Screens> screens) {
  auto shared = std::make_shared<ScreenThreadShared>();
  std::thread(screen_thread, std::move(source), shared, monitor_index, std::move(redraw), std::move(screens)).detach();
  return ScreenThreadHandle(std::move(shared));
}

}  // namespace tirna::core::video
