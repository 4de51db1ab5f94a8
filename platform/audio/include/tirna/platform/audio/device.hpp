#pragma once
// The audio device layer: a host lists its input and output devices, a device tells the
// configurations it supports and builds callback streams. A stream's handler is called on the
// device layer's own thread, one call at a time, and must neither block nor allocate.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/platform/audio/echo_reference.hpp"

namespace tirna::platform::audio {

enum class SampleFormat : std::uint8_t { I8, U8, I16, U16, I32, F32 };
// "I16", "U16", "F32" and so on.
std::string_view format_name(SampleFormat format) noexcept;
// Bytes of one sample.
std::size_t sample_size(SampleFormat format) noexcept;

enum class Direction : std::uint8_t { Input, Output };

// Rates from min_rate to max_rate (both included) at this channel count and format.
struct ConfigRange {
  int channels = 1;
  int min_rate = 0;
  int max_rate = 0;
  SampleFormat format = SampleFormat::I16;
  bool operator==(const ConfigRange&) const = default;
};

struct StreamConfig {
  int channels = 1;
  int rate = 48000;
  SampleFormat format = SampleFormat::I16;
  bool operator==(const StreamConfig&) const = default;
};

class InputHandler {
 public:
  virtual ~InputHandler() = default;
  // One device buffer: `frames` interleaved frames in the stream's format.
  virtual void on_input(const void* samples, std::size_t frames) noexcept = 0;
  // The device reported a fault; the stream is left in place. Not called on the data thread.
  virtual void on_error(std::string_view message) noexcept = 0;
};

class OutputHandler {
 public:
  virtual ~OutputHandler() = default;
  // Fills one device buffer of `frames` interleaved frames in the stream's format.
  virtual void on_output(void* samples, std::size_t frames) noexcept = 0;
  virtual void on_error(std::string_view message) noexcept = 0;
};

// A built stream owns its handler. Dropping it stops the device; no handler call runs after the
// destructor returns.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual common::Result<void> play() = 0;
  // Seconds from a sound at the device to its buffer reaching the handler (input), or from the
  // handler's buffer to the device playing it (output).
  virtual double latency() const = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  // None when the device's name cannot be read.
  virtual std::optional<std::string> name() const = 0;
  // In the device's order.
  virtual common::Result<std::vector<ConfigRange>> supported_configs(Direction direction) const = 0;
  // The handler is released when building fails.
  virtual common::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config,
                                                                     std::unique_ptr<InputHandler> handler) = 0;
  virtual common::Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                                      std::unique_ptr<OutputHandler> handler) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // The device library's name, for log lines.
  virtual std::string_view name() const noexcept = 0;
  // The devices with at least one channel in that direction, in the library's order.
  virtual common::Result<std::vector<std::shared_ptr<Device>>> devices(Direction direction) = 0;
  // None when the host has no default device in that direction.
  virtual std::shared_ptr<Device> default_device(Direction direction) = 0;
  // Reads the system's devices again, so that one plugged in since shows up; only while none of
  // the host's streams exists (false then, and the old list stays). Devices taken before it can
  // no longer build streams.
  virtual bool rescan() = 0;

  // What this host's playback streams play, for the echo canceller of its capture.
  EchoReference& echo_reference() noexcept { return reference_; }

 private:
  EchoReference reference_;
};

// PortAudio's default host API (ALSA on Linux, which reaches PulseAudio or PipeWire). PortAudio
// is started on first use and kept for the process, and started anew by rescan (it reads the
// devices only when it starts); when it cannot start, the host lists no device.
Host& portaudio_host();

}  // namespace tirna::platform::audio
