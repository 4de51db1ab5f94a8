#pragma once
// The capture and playback threads of a call: one keeps the microphone open and puts its 20 ms
// frames on the call's frame queue, the other keeps the speaker open on the playback queue. The
// threads only wait; all per-buffer work happens in the device callbacks.

#include <memory>
#include <thread>
#include <utility>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/audio/playback_queue.hpp"
#include "tirna/core/audio/streams.hpp"
#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/audio/device.hpp"

namespace tirna::core::audio {

struct ThreadSignal;

// A running capture or playback thread. Dropping it tells the thread to stop and waits for its
// end (at once when it has ended already).
class AudioHandle {
 public:
  AudioHandle(std::shared_ptr<ThreadSignal> signal, std::thread thread);
  AudioHandle(AudioHandle&&) noexcept;
  AudioHandle& operator=(AudioHandle&&) = delete;
  ~AudioHandle();

 private:
  std::shared_ptr<ThreadSignal> signal_;
  std::thread thread_;
};

// Frames of 960 samples as 1920 little-endian bytes; the queue ends when capture stops.
using CaptureFrameQueue = platform::async::Receiver<common::Bytes>;

// Waits until the thread has opened the microphone (or, with the test tone, starts the tone at
// once). Fails with the opener's error, or "core-start-capture-1" when the thread ends first.
common::Result<std::pair<AudioHandle, CaptureFrameQueue>> start_capture(
    platform::audio::Host& host = platform::audio::portaudio_host(),
    const AudioOptions& options = AudioOptions::from_environment());

// Waits until the thread has opened the speaker (with the test tone, a thread that drops what
// is queued every 20 ms). Fails with the opener's error, or "core-start-playback-1".
common::Result<AudioHandle> start_playback(PlaybackReceiver queue,
                                           platform::audio::Host& host = platform::audio::portaudio_host(),
                                           const AudioOptions& options = AudioOptions::from_environment());

}  // namespace tirna::core::audio
