/*
 * Captures the microphone through a CommunicationsStream on a thread that opens the stream, runs
 * it and releases it. open_capture waits for the thread's start report and only then hands the
 * input callback over through a second promise; when the start fails, the callback goes back to
 * the caller inside CaptureFailure. The returned handle shares a stop flag with the thread, and
 * destroying it raises the flag and joins.
 */
#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include "diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/audio/streams.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::core::audio {
namespace {

using platform::audio::CommunicationsStream;

// The capture loop looks at its stop flag at least this often, whether audio arrives or not.
constexpr std::chrono::milliseconds kStopCheck{100};

class CommunicationsCapture final : public OpenStream {
 public:
  CommunicationsCapture(std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
      : stop_(std::move(stop)), thread_(std::move(thread)) {}
  ~CommunicationsCapture() override {
    // The loop sees the flag once its current process call returns, so the join can take about
    // kStopCheck.
    stop_->store(true);
    thread_.join();
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

void log_aec_state(const CommunicationsStream& stream) {
  write_diagnostic("[voice] запись «связь»: эхоподавление webrtc-audio-processing ",
                   i18n::tr(stream.echo_cancellation_on() ? "core-log-aec-state-1" : "core-log-aec-state-2"));
}

void capture_loop(CommunicationsStream& stream, platform::audio::SampleSink& sink, const std::atomic<bool>& stop) {
  while (!stop.load()) stream.process(sink, kStopCheck);
}

// Reports on `started` exactly once unless it fails before (then the promise breaks, which the
// caller reads as a thread that ended without a report).
void communications_capture_thread(platform::audio::Host& host, std::optional<std::string> recording_name,
                                   std::promise<common::Result<void>> started, std::future<InputCallback> handed_over,
                                   std::shared_ptr<std::atomic<bool>> stop) noexcept {
  try {
    auto stream = CommunicationsStream::open(host, recording_name);
    if (!stream) {
      started.set_value(std::unexpected(std::move(stream.error())));
      return;
    }
    log_aec_state(**stream);
    started.set_value({});
    // Blocks until open_capture has read the success report and passes the callback on; nothing is
    // captured before that.
    InputCallback sink = handed_over.get();
    capture_loop(**stream, *sink, *stop);
  } catch (const std::future_error&) {
    // The caller gave up before it handed the callback over: the stream is released.
  } catch (const std::exception& e) {
    write_diagnostic("[voice] поток записи с эхоподавлением остановлен: ", e.what());
  }
}

}  // namespace

std::expected<StreamHandle, CaptureFailure> open_capture(platform::audio::Host& host, InputCallback callback,
                                                         std::optional<std::string> recording_name) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::promise<common::Result<void>> started;
  auto start_result = started.get_future();
  // Lets the callback stay with this function until the stream is known to be open; given to the
  // thread at its start, it would be lost to the caller when opening fails.
  std::promise<InputCallback> hand_over;
  std::thread thread;
  try {
    thread = std::thread(communications_capture_thread, std::ref(host), std::move(recording_name), std::move(started),
                         hand_over.get_future(), stop);
  } catch (const std::system_error& e) {
    // No thread was created, so there is nothing to join.
    return std::unexpected(CaptureFailure{common::Error(e.what()), std::move(callback)});
  }
  common::Result<void> result;
  try {
    result = start_result.get();
  } catch (const std::future_error&) {
    // The thread ended without a report, for example because opening threw; it must be joined
    // before the std::thread object is destroyed.
    thread.join();
    return std::unexpected(CaptureFailure{common::message_error("core-open-capture-1"), std::move(callback)});
  }
  if (!result) {
    thread.join();
    return std::unexpected(CaptureFailure{std::move(result.error()), std::move(callback)});
  }
  hand_over.set_value(std::move(callback));
  return std::make_unique<CommunicationsCapture>(std::move(stop), std::move(thread));
}

}  // namespace tirna::core::audio
