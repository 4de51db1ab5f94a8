#pragma once
// A device host for tests: devices with chosen names, configurations and latencies, whose
// streams run only when the test runs a device period, on the test's own thread. Inputs hear a
// chosen near-end signal and, through a synthetic echo path, what the outputs played.
// Running a period allocates nothing outside the handlers, so a test can count what they do.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tirna/platform/audio/device.hpp"

namespace tirna::platform::audio {

struct FakeDeviceSpec {
  std::optional<std::string> name;  // none: a name that cannot be read
  std::vector<ConfigRange> input_configs;  // empty: not a recording device
  std::vector<ConfigRange> output_configs;  // empty: not a playback device
  double input_latency = 0.02;
  double output_latency = 0.02;
};

// The near-end sound at an input, in [-1, 1], by frame index at the stream's rate and channel.
using FakeSignal = std::function<float(std::uint64_t frame, int channel)>;

class FakeStream;

class FakeHost final : public Host {
 public:
  // The longest period run in one handler call; longer periods take several calls.
  static constexpr std::chrono::milliseconds kMaxCall{100};

  FakeHost();
  ~FakeHost() override;

  std::string_view name() const noexcept override { return "fake"; }
  common::Result<std::vector<std::shared_ptr<Device>>> devices(Direction direction) override;
  std::shared_ptr<Device> default_device(Direction direction) override;
  // Its devices are always the current ones: nothing to read again, refused only while a stream
  // exists, as on a real host.
  bool rescan() override;

  std::shared_ptr<Device> add_device(FakeDeviceSpec spec);
  void set_default(Direction direction, std::shared_ptr<Device> device);
  // Listing devices fails with this text from now on (none: it works again).
  void fail_listing(std::optional<std::string> error);

  void set_near_end(FakeSignal signal);
  // What the 48 kHz outputs play (their channels averaged) reaches the 48 kHz inputs `delay`
  // later, times `gain`.
  void set_echo_path(std::chrono::milliseconds delay, float gain);

  // One device period: every playing output's handler fills its buffer, then every playing
  // input's handler gets its buffer.
  void run_period(std::chrono::microseconds duration);
  // Every stream's handler hears of a device fault.
  void fail_streams(std::string_view message);

  std::size_t playing(Direction direction) const;
  // The configurations streams were built with, in order.
  std::vector<StreamConfig> built(Direction direction) const;
  // Called after each output buffer is filled, with the stream's configuration (may allocate).
  void observe_output(std::function<void(const StreamConfig&, const void* samples, std::size_t frames)> observer);

 private:
  friend class FakeStream;
  friend class FakeDevice;
  void add_stream(FakeStream* stream);
  void remove_stream(FakeStream* stream);
  void record_played(const FakeStream& stream, std::size_t frames);
  void fill_input(FakeStream& stream, std::size_t frames);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Device>> devices_;
  std::shared_ptr<Device> default_input_;
  std::shared_ptr<Device> default_output_;
  std::optional<std::string> listing_error_;
  std::vector<FakeStream*> streams_;
  std::vector<StreamConfig> built_inputs_;
  std::vector<StreamConfig> built_outputs_;
  FakeSignal near_end_;
  std::function<void(const StreamConfig&, const void*, std::size_t)> output_observer_;
  // Echo path: a ring of played 48 kHz mono samples, written at the outputs' frame count.
  std::vector<float> echo_history_;
  std::size_t echo_delay_ = 0;
  float echo_gain_ = 0;
  std::uint64_t played_frames_ = 0;
  std::uint64_t heard_frames_ = 0;
};

}  // namespace tirna::platform::audio
