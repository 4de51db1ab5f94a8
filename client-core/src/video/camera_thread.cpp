/*
 * Runs the camera on a detached background thread, which turns the camera's frames into RGBA and
 * passes them both to a CaptureState and to a preview slot. The thread and its handle share one
 * CameraThreadShared by shared pointer, so either may outlive the other. Destroying the handle
 * raises the stop flag, and the thread leaves its loop the next time it checks. A failure in the
 * loop travels as an exception to camera_thread, which logs it and stores it for take_error to
 * collect.
 */
#include "tirna/core/video/camera_thread.hpp"

#include <algorithm>
#include <thread>

#include "diagnostics.hpp"

namespace tirna::core::video {
namespace {

namespace capture = platform::capture;

// How long one wait for a frame lasts, so a raised stop flag is seen within 100 ms.
constexpr std::chrono::milliseconds kFrameWait{50};
constexpr std::uint32_t kPreferredWidth = 640;

struct Failure {
  std::string text;
};

// The branch keeps the unsigned subtraction from wrapping: widths 320 and 960 both give 320.
std::uint32_t distance_from_preferred(const capture::CameraFormat& format) {
  return format.width > kPreferredWidth ? format.width - kPreferredWidth : kPreferredWidth - format.width;
}

// Opens the device twice: a probe lists the formats, then the chosen one is requested exactly.
common::Result<std::unique_ptr<capture::Camera>> open_best(capture::Cameras& cameras) {
  std::vector<capture::CameraFormat> formats;
  {
    auto probe = cameras.open_first({capture::FormatRequest::Kind::FirstAccepted, {}});
    if (!probe) return common::fail(probe.error());
    auto listed = (*probe)->formats();
    if (!listed) return common::fail(listed.error());
    std::copy_if(listed->begin(), listed->end(), std::back_inserter(formats),
                 [](const auto& format) { return capture::is_accepted(format.pixel_format); });
  }  // closed before it is opened again
  // Nearest width wins, so 800 (160 away) beats 1280 (640 away) whatever their rates. At equal
  // distance the higher frame rate goes first.
  std::stable_sort(formats.begin(), formats.end(), [](const auto& a, const auto& b) {
    const auto da = distance_from_preferred(a), db = distance_from_preferred(b);
    return da != db ? da < db : a.fps > b.fps;
  });
  const capture::FormatRequest request =
      formats.empty() ? capture::FormatRequest{capture::FormatRequest::Kind::HighestFrameRate, {}}
                      : capture::FormatRequest{capture::FormatRequest::Kind::Exact, formats.front()};
  return cameras.open_first(request);
}

void run_camera(CaptureState& source, CameraThreadShared& shared, const Redraw& redraw, capture::Cameras& cameras) {
  auto camera = open_best(cameras);
  if (!camera) throw Failure{camera.error().text()};
  if (auto started = (*camera)->start(); !started) throw Failure{started.error().text()};
  for (std::uint64_t seq = 1; !shared.stop.raised();) {
    auto frame = (*camera)->next_frame(kFrameWait);
    if (!frame) throw Failure{frame.error().text()};
    // The wait ended without a frame, so go round again and look at the stop flag.
    if (!*frame) continue;
    auto rgba = capture::frame_to_rgba(**frame);
    if (!rgba) throw Failure{rgba.error().text()};
    if (!*rgba) continue;
    // The pixels are shared and const, so handing out a preview copies a pointer and not the
    // picture.
    const auto pixels = std::make_shared<const common::Bytes>(std::move(**rgba));
    source.submit_frame((*frame)->width, (*frame)->height, *pixels);
    {
      std::lock_guard lock(shared.preview_mutex);
      // The number rises just for stored previews; frames skipped above leave no gap in it.
      shared.preview =
          CameraPreview{std::chrono::steady_clock::now(), pixels, seq++, (*frame)->width, (*frame)->height};
    }
    redraw();
  }
}

void camera_thread(std::shared_ptr<CaptureState> source, std::shared_ptr<CameraThreadShared> shared, Redraw redraw,
                   std::shared_ptr<capture::Cameras> cameras) {
  std::string failure;
  try {
    run_camera(*source, *shared, redraw, *cameras);
    return;
  } catch (const Failure& error) {
    failure = error.text;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  detail::write_diagnostic("[camera] " + failure);
  {
    std::lock_guard lock(shared->error_mutex);
    shared->error = failure;
  }
  redraw();
}

}  // namespace

CameraThreadHandle& CameraThreadHandle::operator=(CameraThreadHandle&& other) noexcept {
  if (this != &other) {
    // The old state moves into a local whose destructor raises its stop flag, so the thread this
    // handle held before is told to end.
    CameraThreadHandle dropped(std::move(*this));
    shared_ = std::move(other.shared_);
  }
  return *this;
}

CameraThreadHandle::~CameraThreadHandle() {
  if (shared_) shared_->stop.raise();
}

std::optional<CameraPreview> CameraThreadHandle::preview() const {
  std::lock_guard lock(shared_->preview_mutex);
  return shared_->preview;
}

// Reading empties the slot, so a stored failure is reported once.
std::optional<std::string> CameraThreadHandle::take_error() const {
  std::lock_guard lock(shared_->error_mutex);
  return std::exchange(shared_->error, std::nullopt);
}

CameraThreadHandle start_camera_thread(std::shared_ptr<CaptureState> source, Redraw redraw,
                                       std::shared_ptr<platform::capture::Cameras> cameras) {
  auto shared = std::make_shared<CameraThreadShared>();
  std::thread(camera_thread, std::move(source), shared, std::move(redraw), std::move(cameras)).detach();
  return CameraThreadHandle(std::move(shared));
}

}  // namespace tirna::core::video
