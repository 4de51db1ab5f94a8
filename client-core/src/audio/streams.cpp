/*
 * Opens device streams for recording and playback. Each opener picks a device, asks it for a
 * configuration, builds a stream around a callback and starts it, passing on the first error it
 * meets. The returned handle owns the running stream. open_microphone tries the capture with echo
 * cancellation first and falls back to the plain input.
 */
#include "tirna/core/audio/streams.hpp"

#include <cstdlib>

#include "diagnostics.hpp"
#include "stream_callbacks.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/audio/device_choice.hpp"

namespace tirna::core::audio {
namespace {

using platform::audio::Direction;

// Hides the platform stream behind OpenStream; destroying the handle destroys the stream.
class LibraryStream final : public OpenStream {
 public:
  explicit LibraryStream(std::unique_ptr<platform::audio::Stream> stream) : stream_(std::move(stream)) {}

 private:
  std::unique_ptr<platform::audio::Stream> stream_;
};

// The chosen device of the direction, or the default one; none when neither exists.
std::shared_ptr<platform::audio::Device> chosen_device(platform::audio::Host& host, Direction direction) {
  const SelectedDevices chosen = selected_devices();
  auto fallback = host.default_device(direction);
  auto listed = host.devices(direction);
  std::vector<std::shared_ptr<platform::audio::Device>> devices;
  // A failed listing counts as an empty list, which leaves find_device with just the default
  // device to offer.
  if (listed) devices = std::move(*listed);
  return find_device(devices, direction == Direction::Input ? chosen.input : chosen.output, std::move(fallback));
}

common::Result<platform::audio::StreamConfig> device_config(platform::audio::Device& device, Direction direction) {
  auto ranges = device.supported_configs(direction);
  if (!ranges) return std::unexpected(std::move(ranges.error()));
  return find_config(*ranges);
}

// Takes the build result whole, so build and start errors leave by the same path. If play fails,
// the stream is destroyed along with the argument.
common::Result<StreamHandle> started(common::Result<std::unique_ptr<platform::audio::Stream>> built) {
  if (!built) return std::unexpected(std::move(built.error()));
  if (auto played = (*built)->play(); !played) return std::unexpected(std::move(played.error()));
  return std::make_unique<LibraryStream>(std::move(*built));
}

}  // namespace

// Only the presence of a variable counts: setting one to 0 switches its option on as well.
AudioOptions AudioOptions::from_environment() {
  return AudioOptions{std::getenv("TIRNA_VOICE_TEST_TONE") != nullptr, std::getenv("TIRNA_VOICE_NO_AEC") != nullptr};
}

common::Result<StreamHandle> open_input(platform::audio::Host& host, InputCallback callback) {
  auto device = chosen_device(host, Direction::Input);
  if (!device) return common::fail(common::message_error("core-open-input-1"));
  auto config = device_config(*device, Direction::Input);
  if (!config) return std::unexpected(std::move(config.error()));
  return started(device->build_input_stream(*config, std::make_unique<CaptureCallback>(*config, std::move(callback))));
}

common::Result<StreamHandle> open_output(platform::audio::Host& host, PlaybackReceiver queue) {
  auto device = chosen_device(host, Direction::Output);
  if (!device) return common::fail(common::message_error("core-open-output-1"));
  auto config = device_config(*device, Direction::Output);
  if (!config) return std::unexpected(std::move(config.error()));
  // The callback keeps a plain pointer to this reference, so the host has to outlive the stream.
  platform::audio::EchoReference& reference = host.echo_reference();
  // A second playback stream at the same time (a voice note beside a call) plays without
  // feeding the canceller: the far end is one stream's sound.
  const bool feeds = reference.claim_feed();
  // From here the claim belongs to the callback, whose destructor releases it. That is why the
  // error paths below don't release it themselves.
  auto built = device->build_output_stream(
      *config, std::make_unique<PlaybackCallback>(*config, std::move(queue), feeds ? &reference : nullptr));
  // Remembered before the unique_ptr is moved away. Moving doesn't relocate the stream, so the
  // pointer stays valid as long as the handle owns it, and it is used only when the handle exists.
  auto* stream = built ? built->get() : nullptr;
  auto handle = started(std::move(built));
  // Only the stream that feeds the reference may set the latency; a second stream would overwrite
  // it with its own.
  if (handle && feeds) reference.set_output_latency(stream->latency());
  return handle;
}

// With no_aec set, the capture with echo cancellation isn't tried at all.
common::Result<StreamHandle> open_microphone(platform::audio::Host& host, InputCallback callback,
                                             const AudioOptions& options) {
  if (options.no_aec) return open_input(host, std::move(callback));
  auto captured = open_capture(host, std::move(callback), selected_devices().input);
  if (captured) return std::move(*captured);
  write_diagnostic("[voice] запись с эхоподавлением не открылась (" + captured.error().error.chain_text() +
                   ") — пишу через " + std::string(host.name()));
  // The callback was moved into open_capture, which hands it back inside its error so that the
  // plain input can use it.
  return open_input(host, std::move(captured.error().callback));
}

}  // namespace tirna::core::audio
