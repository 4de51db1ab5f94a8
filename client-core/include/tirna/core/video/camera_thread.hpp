#pragma once
// The camera capture thread: while the user has the camera on in a call, it reads the first
// camera's frames, converts each to RGBA, hands it to the call's camera source and keeps it as
// the window's preview. A failure leaves its text in the error slot and ends the thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tirna/common/bytes.hpp"
#include "tirna/core/video/capture_state.hpp"
#include "tirna/core/video/clock.hpp"
#include "tirna/core/video/stop_signal.hpp"
#include "tirna/platform/capture/camera.hpp"

namespace tirna::core::video {

// Asks the window to draw again; called from the capture thread.
using Redraw = std::function<void()>;

struct CameraPreview {
  Instant captured_at;
  std::shared_ptr<const common::Bytes> pixels;  // RGBA, the very buffer given to the source
  std::uint64_t seq;                            // 1 for the first frame of this thread
  std::uint32_t width;
  std::uint32_t height;
};

struct CameraThreadShared {
  StopSignal stop;
  std::mutex preview_mutex;
  std::optional<CameraPreview> preview;
  std::mutex error_mutex;
  std::optional<std::string> error;
};

// What the window keeps of a running camera thread; dropping it raises the stop flag, which the
// thread sees within 100 ms.
class CameraThreadHandle {
 public:
  explicit CameraThreadHandle(std::shared_ptr<CameraThreadShared> shared) : shared_(std::move(shared)) {}
  CameraThreadHandle(CameraThreadHandle&&) noexcept = default;
  CameraThreadHandle& operator=(CameraThreadHandle&& other) noexcept;
  ~CameraThreadHandle();

  std::optional<CameraPreview> preview() const;
  // The failure text, taken out of the slot.
  std::optional<std::string> take_error() const;

 private:
  std::shared_ptr<CameraThreadShared> shared_;
};

// Opens the camera at its first accepted format, lists its formats, takes the one whose width is
// nearest 640 (then the highest rate) and opens it again at exactly that format (at the highest
// rate when it lists none), then streams until stopped.
CameraThreadHandle start_camera_thread(std::shared_ptr<CaptureState> source, Redraw redraw,
                                       std::shared_ptr<platform::capture::Cameras> cameras);

}  // namespace tirna::core::video
