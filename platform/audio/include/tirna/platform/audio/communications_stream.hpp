#pragma once
// The communications capture: the microphone opened as 48 kHz mono 16-bit (the device layer
// converts), with the echo of this host's own playback removed by the echo canceller. The device
// callback only queues the captured samples; the cancelling and the hand-over to the sink happen
// on the thread that calls process.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>
#include <span>
#include <string>

#include "tirna/common/error.hpp"
#include "tirna/platform/audio/device.hpp"
#include "tirna/platform/audio/echo_canceller.hpp"
#include "tirna/platform/audio/sample_ring.hpp"

namespace tirna::platform::audio {

// Receives mono 48 kHz 16-bit samples, one block at a time, always from the same thread.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void push(std::span<const std::int16_t> samples) noexcept = 0;
};

// Captured samples waiting for the canceller: what arrives between two process calls.
struct CapturedAudio {
  SampleRing samples{48000};
  std::counting_semaphore<> arrived{0};
};

class CommunicationsStream {
 public:
  static constexpr StreamConfig kFormat{1, EchoCanceller::kRate, SampleFormat::I16};

  // The recording device of that name, or the default one when no name is given or none has it;
  // fails when the device refuses the format above, when another capture already cancels this
  // host's echo, or when the canceller or the stream cannot start.
  static common::Result<std::unique_ptr<CommunicationsStream>> open(Host& host,
                                                                    const std::optional<std::string>& recording_name);

  CommunicationsStream(const CommunicationsStream&) = delete;
  CommunicationsStream& operator=(const CommunicationsStream&) = delete;
  // Stops the device first, then lets the far end go.
  ~CommunicationsStream();

  // Waits up to `limit` for captured audio, then hands every complete 10 ms block to the sink
  // with the far end's echo removed.
  void process(SampleSink& sink, std::chrono::milliseconds limit);

  bool echo_cancellation_on() const noexcept { return canceller_.enabled(); }

 private:
  CommunicationsStream(Host& host, EchoCanceller canceller, std::unique_ptr<CapturedAudio> captured);
  // The far-end blocks up to the capture block about to be processed, so that both sides stay
  // in step however the two device threads are scheduled.
  void feed_far_end() noexcept;
  int stream_delay_ms() const noexcept;

  EchoReference& reference_;
  EchoCanceller canceller_;
  std::unique_ptr<CapturedAudio> captured_;
  std::unique_ptr<Stream> stream_;  // last member: stopped before what its callback writes to
  double input_latency_ = 0;
  std::uint64_t far_blocks_ = 0;
  std::uint64_t near_blocks_ = 0;
};

}  // namespace tirna::platform::audio
