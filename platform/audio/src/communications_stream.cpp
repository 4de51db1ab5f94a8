#include "tirna/platform/audio/communications_stream.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace tirna::platform::audio {
namespace {

constexpr std::size_t kBlock = EchoCanceller::kBlockSamples;
// A far end further ahead than this (the two devices' clocks drifting apart) is dropped down to
// one block, so the canceller's window finds the echo again.
constexpr std::size_t kFarEndBacklogLimit = 20 * kBlock;

class CaptureQueue final : public InputHandler {
 public:
  explicit CaptureQueue(CapturedAudio& captured) : captured_(captured) {}

  void on_input(const void* samples, std::size_t frames) noexcept override {
    if (samples == nullptr) return;
    captured_.samples.push(std::span(static_cast<const std::int16_t*>(samples), frames));
    captured_.arrived.release();
  }
  // The stream goes on or not as the device decides; the capture simply stops receiving.
  void on_error(std::string_view) noexcept override {}

 private:
  CapturedAudio& captured_;
};

std::shared_ptr<Device> find_recording_device(Host& host, const std::optional<std::string>& name) {
  if (name) {
    if (auto devices = host.devices(Direction::Input)) {
      for (const auto& device : *devices) {
        if (device->name() == name) return device;
      }
    }
  }
  return host.default_device(Direction::Input);
}

}  // namespace

CommunicationsStream::CommunicationsStream(Host& host, EchoCanceller canceller, std::unique_ptr<CapturedAudio> captured)
    : reference_(host.echo_reference()), canceller_(std::move(canceller)), captured_(std::move(captured)) {}

common::Result<std::unique_ptr<CommunicationsStream>> CommunicationsStream::open(
    Host& host, const std::optional<std::string>& recording_name) {
  auto device = find_recording_device(host, recording_name);
  if (!device) return common::fail("no recording device");
  auto canceller = EchoCanceller::create();
  if (!canceller) return std::unexpected(std::move(canceller.error()));
  if (!host.echo_reference().attach_reader()) {
    return common::fail("another capture already cancels the echo of this playback");
  }
  std::unique_ptr<CommunicationsStream> stream(
      new CommunicationsStream(host, std::move(*canceller), std::make_unique<CapturedAudio>()));
  auto built = device->build_input_stream(kFormat, std::make_unique<CaptureQueue>(*stream->captured_));
  if (!built) return std::unexpected(std::move(built.error()));
  if (auto played = (*built)->play(); !played) return std::unexpected(std::move(played.error()));
  stream->input_latency_ = (*built)->latency();
  stream->stream_ = std::move(*built);
  return stream;
}

CommunicationsStream::~CommunicationsStream() {
  stream_.reset();
  reference_.detach_reader();
}

// From the far end being analysed to its echo being processed: the sound goes out through the
// playback device's latency and comes back through the microphone's. The playback side may
// start or change after the capture, so its part is read each time.
int CommunicationsStream::stream_delay_ms() const noexcept {
  const double seconds = input_latency_ + reference_.output_latency();
  return static_cast<int>(std::lround(seconds * 1000));
}

void CommunicationsStream::feed_far_end() noexcept {
  if (reference_.available() > kFarEndBacklogLimit) {
    reference_.skip(reference_.available() - kBlock);
    far_blocks_ = near_blocks_;
  }
  std::array<std::int16_t, kBlock> block;
  while (far_blocks_ <= near_blocks_ && reference_.available() >= kBlock) {
    reference_.pop(block);
    canceller_.analyze_far_end(block);
    ++far_blocks_;
  }
}

void CommunicationsStream::process(SampleSink& sink, std::chrono::milliseconds limit) {
  (void)captured_->arrived.try_acquire_for(limit);
  std::array<std::int16_t, kBlock> block;
  while (captured_->samples.available() >= kBlock) {
    captured_->samples.pop(block);
    feed_far_end();
    // A block the canceller refuses is passed on as captured: a gap would be worse than echo.
    (void)canceller_.process(block, stream_delay_ms());
    ++near_blocks_;
    sink.push(block);
  }
}

}  // namespace tirna::platform::audio
