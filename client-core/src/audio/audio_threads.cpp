/*
 * Runs call capture and playback each on its own thread, which opens the device stream, keeps it
 * and closes it. The starter blocks until the thread reports that the stream is open or why it is
 * not, and on success returns an AudioHandle. Captured samples reach the thread through the shared
 * CaptureFrames and leave it as bytes on the channel. Destroying the handle sets the stop flag,
 * wakes the thread and joins it. With the test tone no device is opened.
 */
#include "tirna/core/audio/audio_threads.hpp"

#include <future>

#include "diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/audio/capture_sink.hpp"
#include "tirna/core/audio/test_tone.hpp"

namespace tirna::core::audio {
namespace {

using FrameSender = platform::async::Sender<common::Bytes>;

// Waits for the new thread's start report; a thread that ends without one is joined and gives
// `ended_early`.
common::Result<void> await_start(std::future<common::Result<void>>& report, std::thread& thread,
                                 std::string_view ended_early) {
  common::Result<void> result;
  try {
    result = report.get();
  } catch (const std::future_error&) {
    // The promise was destroyed without a value, as when opening the stream threw and the thread
    // function returned.
    result = common::fail(common::message_error(ended_early));
  }
  // After a failed start the thread function is ending, so the join is short; a std::thread
  // destroyed while still joinable would terminate the process.
  if (!result) thread.join();
  return result;
}

// Frames the sink has completed, onto the queue; once the queue is closed they are dropped.
void forward_frames(CaptureFrames& frames, const FrameSender& queue) {
  std::array<std::int16_t, voice::FRAME_SAMPLES> frame;
  // One wake may find several frames, or none when it only announces the stop, so frames are taken
  // until less than a whole one remains.
  while (frames.frames.available() >= frame.size()) {
    frames.frames.pop(frame);
    queue.send(frame_bytes(frame));
  }
}

void capture_thread(platform::audio::Host& host, AudioOptions options, std::shared_ptr<CaptureFrames> frames,
                    std::promise<common::Result<void>> started, FrameSender queue) noexcept {
  try {
    auto stream = open_microphone(host, std::make_unique<CaptureSink>(frames), options);
    if (!stream) {
      started.set_value(std::unexpected(std::move(stream.error())));
      return;
    }
    // The starter goes on from here, so a later exception can only be logged, not returned.
    started.set_value({});
    while (!frames->signal.stop.load()) {
      // Sleeps until the sink completes a frame or the handle asks to stop; frames already waiting
      // at the stop are still forwarded before the flag is read again.
      frames->signal.wake.acquire();
      forward_frames(*frames, queue);
    }
    // Stops the device and drops the sink; the queue ends with `queue` as the thread ends.
    stream->reset();
  } catch (const std::exception& e) {
    write_diagnostic("[voice] поток записи остановлен: ", e.what());
  }
}

void playback_thread(platform::audio::Host& host, PlaybackReceiver receiver, std::shared_ptr<ThreadSignal> signal,
                     std::promise<common::Result<void>> started) noexcept {
  try {
    auto stream = open_output(host, std::move(receiver));
    if (!stream) {
      started.set_value(std::unexpected(std::move(stream.error())));
      return;
    }
    started.set_value({});
    while (!signal->stop.load()) signal->wake.acquire();
  } catch (const std::exception& e) {
    write_diagnostic("[voice] поток воспроизведения остановлен: ", e.what());
  }
}

// With the test tone nothing reaches a speaker: what is queued is dropped every 20 ms.
void discard_playback_thread(PlaybackReceiver receiver, std::shared_ptr<ThreadSignal> signal) noexcept {
  while (true) {
    (void)signal->wake.try_acquire_for(std::chrono::milliseconds(20));
    // A stop also releases the semaphore, which ends the wait at once instead of after the full 20
    // ms.
    if (signal->stop.load()) return;
    receiver.discard();
  }
}

}  // namespace

AudioHandle::AudioHandle(std::shared_ptr<ThreadSignal> signal, std::thread thread)
    : signal_(std::move(signal)), thread_(std::move(thread)) {}

AudioHandle::AudioHandle(AudioHandle&&) noexcept = default;

AudioHandle::~AudioHandle() {
  // A moved-from handle has no signal and no thread to join.
  if (!signal_) return;
  // The flag goes up before the release, so that the woken thread finds it set; the other way
  // round it could read false and sleep again for good.
  signal_->stop.store(true);
  signal_->wake.release();
  thread_.join();
}

common::Result<std::pair<AudioHandle, CaptureFrameQueue>> start_capture(platform::audio::Host& host,
                                                                        const AudioOptions& options) {
  auto [queue, frames_out] = platform::async::make_channel<common::Bytes>();
  auto frames = std::make_shared<CaptureFrames>();
  // Shares ownership of the whole CaptureFrames while pointing at its signal, so the handle keeps
  // both alive.
  std::shared_ptr<ThreadSignal> signal(frames, &frames->signal);
  if (options.test_tone) {
    std::thread tone([signal, queue = std::move(queue)] {
      run_test_tone(
          steady_tone_clock(), [&] { return signal->stop.load(); },
          [&](std::span<const std::int16_t, voice::FRAME_SAMPLES> frame) { return queue.send(frame_bytes(frame)); });
    });
    return std::pair{AudioHandle(std::move(signal), std::move(tone)), std::move(frames_out)};
  }
  std::promise<common::Result<void>> started;
  auto report = started.get_future();
  std::thread thread(capture_thread, std::ref(host), options, frames, std::move(started), std::move(queue));
  if (auto result = await_start(report, thread, "core-start-capture-1"); !result) {
    return std::unexpected(std::move(result.error()));
  }
  return std::pair{AudioHandle(std::move(signal), std::move(thread)), std::move(frames_out)};
}

common::Result<AudioHandle> start_playback(PlaybackReceiver queue, platform::audio::Host& host,
                                           const AudioOptions& options) {
  auto signal = std::make_shared<ThreadSignal>();
  if (options.test_tone) {
    return AudioHandle(signal, std::thread(discard_playback_thread, std::move(queue), signal));
  }
  std::promise<common::Result<void>> started;
  auto report = started.get_future();
  std::thread thread(playback_thread, std::ref(host), std::move(queue), signal, std::move(started));
  if (auto result = await_start(report, thread, "core-start-playback-1"); !result) {
    return std::unexpected(std::move(result.error()));
  }
  return AudioHandle(std::move(signal), std::move(thread));
}

}  // namespace tirna::core::audio
