/*
 * Simulates an audio host in memory, with time that moves only when run_period() is called.
 * Devices accept the configurations in their spec and build streams that register themselves with
 * the host. Each period first pulls sound from the playing outputs, mixes it into an echo ring,
 * then gives the playing inputs the near-end signal plus the delayed echo. The host's mutex guards
 * the stream list, the settings and the counters, and it stays held while stream handlers and the
 * observer run.
 */
#include "tirna/platform/audio/fake_host.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tirna::platform::audio {
namespace {

// The echo ring counts frames at this rate. A stream at another rate neither adds to the echo nor
// hears it, as nothing here resamples.
constexpr int kEchoRate = 48000;

// Sample `index` of a buffer as a value in [-1, 1].
float read_sample(SampleFormat format, const std::byte* data, std::size_t index) {
  // index counts single samples across interleaved channels, so callers pass frame * channels +
  // channel. The bytes are copied out with memcpy because the buffer is raw storage.
  const std::byte* at = data + index * sample_size(format);
  switch (format) {
    case SampleFormat::I8: {
      std::int8_t v;
      std::memcpy(&v, at, 1);
      return static_cast<float>(v) / 128.0f;
    }
    case SampleFormat::U8: {
      std::uint8_t v;
      std::memcpy(&v, at, 1);
      // Unsigned formats have silence at mid-scale: 128 reads as 0 and 0 reads as -1.
      return (static_cast<float>(v) - 128.0f) / 128.0f;
    }
    case SampleFormat::I16: {
      std::int16_t v;
      std::memcpy(&v, at, 2);
      return static_cast<float>(v) / 32768.0f;
    }
    case SampleFormat::U16: {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      return (static_cast<float>(v) - 32768.0f) / 32768.0f;
    }
    case SampleFormat::I32: {
      std::int32_t v;
      std::memcpy(&v, at, 4);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    case SampleFormat::F32: {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
  return 0;
}

void write_sample(SampleFormat format, std::byte* data, std::size_t index, float value) {
  std::byte* at = data + index * sample_size(format);
  // Near end and echo are added without a limit, so the sum may pass full scale: 0.8 + 0.5 is
  // written as 1.0. This also bounds F32, which read_sample() returns unclamped.
  const double v = std::clamp(static_cast<double>(value), -1.0, 1.0);
  switch (format) {
    case SampleFormat::I8: {
      const auto s = static_cast<std::int8_t>(std::clamp(std::lround(v * 128), -128L, 127L));
      std::memcpy(at, &s, 1);
      return;
    }
    case SampleFormat::U8: {
      const auto s = static_cast<std::uint8_t>(std::clamp(std::lround(v * 128) + 128, 0L, 255L));
      std::memcpy(at, &s, 1);
      return;
    }
    case SampleFormat::I16: {
      // The second clamp is for positive full scale: 1.0 rounds to 32768, which does not fit, and
      // is stored as 32767, while -1.0 fits exactly as -32768.
      const auto s = static_cast<std::int16_t>(std::clamp(std::lround(v * 32768), -32768L, 32767L));
      std::memcpy(at, &s, 2);
      return;
    }
    case SampleFormat::U16: {
      const auto s = static_cast<std::uint16_t>(std::clamp(std::lround(v * 32768) + 32768, 0L, 65535L));
      std::memcpy(at, &s, 2);
      return;
    }
    case SampleFormat::I32: {
      // The scaling is done in double because a float cannot represent every 32-bit integer, and
      // llround gives 64 bits where long may have 32.
      const auto s = static_cast<std::int32_t>(std::clamp(std::llround(v * 2147483648.0), -2147483648LL, 2147483647LL));
      std::memcpy(at, &s, 4);
      return;
    }
    case SampleFormat::F32: {
      const float s = static_cast<float>(v);
      std::memcpy(at, &s, 4);
      return;
    }
  }
}

// One range has to match in channels, format and rate together; both ends of the rate span are
// included.
bool supports(const std::vector<ConfigRange>& ranges, const StreamConfig& config) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const ConfigRange& range) {
    return range.channels == config.channels && range.format == config.format && range.min_rate <= config.rate &&
           config.rate <= range.max_rate;
  });
}

std::size_t frames_in(std::chrono::microseconds duration, int rate) {
  // Integer division drops a partial frame: 10,000 us is 480 frames at 48000 Hz, but 110 at 11025
  // Hz, where the exact figure is 110.25. The remainder is not carried into the next step.
  return static_cast<std::size_t>(duration.count() * rate / 1'000'000);
}

}  // namespace

// A stream that run_period() drives instead of a device thread. It keeps one handler, matching its
// direction, and a buffer sized for the longest single call. The host holds a plain pointer to it
// from constructor to destructor, so the host must outlive its streams.
class FakeStream final : public Stream {
 public:
  FakeStream(FakeHost& host, Direction direction, StreamConfig config, double latency,
             std::unique_ptr<InputHandler> input, std::unique_ptr<OutputHandler> output)
      : host(host),
        direction(direction),
        config(config),
        latency_(latency),
        input(std::move(input)),
        output(std::move(output)),
        buffer(frames_in(FakeHost::kMaxCall, config.rate) * static_cast<std::size_t>(config.channels) *
               sample_size(config.format)) {
    host.add_stream(this);
  }
  // Taking the host's lock here makes destruction on another thread wait for a running period to
  // end, before the handlers and the buffer go away.
  ~FakeStream() override { host.remove_stream(this); }

  common::Result<void> play() override {
    std::lock_guard lock(host.mutex_);
    // Starting only marks the stream; its handler is first called by the next run_period().
    playing = true;
    return {};
  }
  double latency() const override { return latency_; }

  FakeHost& host;
  const Direction direction;
  const StreamConfig config;
  const double latency_;
  std::unique_ptr<InputHandler> input;
  std::unique_ptr<OutputHandler> output;
  std::vector<std::byte> buffer;
  bool playing = false;
  std::uint64_t frame = 0;  // frames delivered so far
};

class FakeDevice final : public Device {
 public:
  FakeDevice(FakeHost& host, FakeDeviceSpec spec) : host_(host), spec_(std::move(spec)) {}

  std::optional<std::string> name() const override { return spec_.name; }
  common::Result<std::vector<ConfigRange>> supported_configs(Direction direction) const override {
    return direction == Direction::Input ? spec_.input_configs : spec_.output_configs;
  }
  common::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config,
                                                             std::unique_ptr<InputHandler> handler) override {
    // Refused before anything is recorded, so built() lists accepted configurations alone.
    if (!supports(spec_.input_configs, config)) return common::fail("the fake device refuses this input configuration");
    {
      // The lock ends with this block because the FakeStream constructor takes the same mutex
      // through add_stream().
      std::lock_guard lock(host_.mutex_);
      host_.built_inputs_.push_back(config);
    }
    return std::make_unique<FakeStream>(host_, Direction::Input, config, spec_.input_latency, std::move(handler),
                                        nullptr);
  }
  common::Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                              std::unique_ptr<OutputHandler> handler) override {
    if (!supports(spec_.output_configs, config)) {
      return common::fail("the fake device refuses this output configuration");
    }
    {
      std::lock_guard lock(host_.mutex_);
      host_.built_outputs_.push_back(config);
    }
    return std::make_unique<FakeStream>(host_, Direction::Output, config, spec_.output_latency, nullptr,
                                        std::move(handler));
  }

  const FakeDeviceSpec& spec() const { return spec_; }

 private:
  FakeHost& host_;
  FakeDeviceSpec spec_;
};

FakeHost::FakeHost() = default;
FakeHost::~FakeHost() = default;

common::Result<std::vector<std::shared_ptr<Device>>> FakeHost::devices(Direction direction) {
  std::lock_guard lock(mutex_);
  if (listing_error_) return common::fail(*listing_error_);
  std::vector<std::shared_ptr<Device>> found;
  for (const auto& device : devices_) {
    // The cast relies on add_device() being the one place here that fills devices_, and it adds
    // nothing but FakeDevice objects. A device with configurations for both directions is listed
    // under both.
    const auto& spec = static_cast<const FakeDevice&>(*device).spec();
    if (!(direction == Direction::Input ? spec.input_configs : spec.output_configs).empty()) found.push_back(device);
  }
  return found;
}

std::shared_ptr<Device> FakeHost::default_device(Direction direction) {
  std::lock_guard lock(mutex_);
  return direction == Direction::Input ? default_input_ : default_output_;
}

bool FakeHost::rescan() {
  std::lock_guard lock(mutex_);
  // A stream counts from the moment it is built, whether or not it plays, so a rescan succeeds
  // only once all of them are destroyed.
  return streams_.empty();
}

std::shared_ptr<Device> FakeHost::add_device(FakeDeviceSpec spec) {
  auto device = std::make_shared<FakeDevice>(*this, std::move(spec));
  std::lock_guard lock(mutex_);
  devices_.push_back(device);
  return device;
}

void FakeHost::set_default(Direction direction, std::shared_ptr<Device> device) {
  std::lock_guard lock(mutex_);
  (direction == Direction::Input ? default_input_ : default_output_) = std::move(device);
}

void FakeHost::fail_listing(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  // An error makes devices() fail until nullopt is set; default_device() does not look at it.
  listing_error_ = std::move(error);
}

void FakeHost::set_near_end(FakeSignal signal) {
  std::lock_guard lock(mutex_);
  near_end_ = std::move(signal);
}

void FakeHost::set_echo_path(std::chrono::milliseconds delay, float gain) {
  std::lock_guard lock(mutex_);
  echo_delay_ = frames_in(delay, kEchoRate);
  echo_gain_ = gain;
  // The ring holds the delay plus one longest call, so the sample needed for the echo is still
  // there when a step has been written. A 100 ms delay takes 4800 slots plus that call. Assigning
  // also wipes whatever was played before, and while the ring is empty there is no echo at all.
  echo_history_.assign(echo_delay_ + frames_in(kMaxCall, kEchoRate), 0.0f);
}

void FakeHost::observe_output(std::function<void(const StreamConfig&, const void*, std::size_t)> observer) {
  std::lock_guard lock(mutex_);
  output_observer_ = std::move(observer);
}

void FakeHost::add_stream(FakeStream* stream) {
  std::lock_guard lock(mutex_);
  streams_.push_back(stream);
}

void FakeHost::remove_stream(FakeStream* stream) {
  std::lock_guard lock(mutex_);
  std::erase(streams_, stream);
}

void FakeHost::record_played(const FakeStream& stream, std::size_t frames) {
  if (echo_history_.empty() || stream.config.rate != kEchoRate) return;
  const auto channels = static_cast<std::size_t>(stream.config.channels);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += read_sample(stream.config.format, stream.buffer.data(), f * channels + c);
    // Channels are averaged to mono, so a stereo frame of 0.5 and 0.1 adds 0.3. Adding rather than
    // assigning mixes several outputs that play at once, which is why run_period() zeroes these
    // slots first.
    echo_history_[(played_frames_ + f) % echo_history_.size()] += sum / static_cast<float>(channels);
  }
}

void FakeHost::fill_input(FakeStream& stream, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(stream.config.channels);
  const bool echoed = !echo_history_.empty() && stream.config.rate == kEchoRate;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint64_t t = heard_frames_ + f;
    float echo = 0;
    // The check on t keeps the unsigned subtraction from wrapping during the first echo_delay_
    // frames, when nothing can have come back yet. With a delay of 4800, frame 5000 hears what was
    // played at frame 200.
    if (echoed && t >= echo_delay_) echo = echo_gain_ * echo_history_[(t - echo_delay_) % echo_history_.size()];
    for (std::size_t c = 0; c < channels; ++c) {
      // The signal is asked by the stream's own frame count, so a stream opened later hears the
      // near end from its beginning, while the echo follows the host's clock.
      const float near = near_end_ ? near_end_(stream.frame + f, static_cast<int>(c)) : 0.0f;
      write_sample(stream.config.format, stream.buffer.data(), f * channels + c, near + echo);
    }
  }
}

void FakeHost::run_period(std::chrono::microseconds duration) {
  std::lock_guard lock(mutex_);
  while (duration.count() > 0) {
    // Long periods are cut into steps of at most kMaxCall, the length the stream buffers and the
    // echo ring are sized for.
    const auto step = std::min<std::chrono::microseconds>(duration, kMaxCall);
    duration -= step;
    const std::size_t echo_frames = frames_in(step, kEchoRate);
    // The slots this step writes held what was played a whole ring ago.
    for (std::size_t f = 0; f < echo_frames && !echo_history_.empty(); ++f) {
      echo_history_[(played_frames_ + f) % echo_history_.size()] = 0;
    }
    for (FakeStream* stream : streams_) {
      if (!stream->playing || stream->direction != Direction::Output) continue;
      const std::size_t frames = frames_in(step, stream->config.rate);
      // The buffer is not cleared between calls, so whatever the handler leaves unwritten is
      // played again from the previous one.
      stream->output->on_output(stream->buffer.data(), frames);
      record_played(*stream, frames);
      if (output_observer_) output_observer_(stream->config, stream->buffer.data(), frames);
      stream->frame += frames;
    }
    // Inputs run after all outputs because an echo delay shorter than the step reaches back to
    // sound played in this same step.
    for (FakeStream* stream : streams_) {
      if (!stream->playing || stream->direction != Direction::Input) continue;
      const std::size_t frames = frames_in(step, stream->config.rate);
      fill_input(*stream, frames);
      stream->input->on_input(stream->buffer.data(), frames);
      stream->frame += frames;
    }
    // Both clocks move after the two passes, so every stream in a step works from the same start
    // position.
    played_frames_ += echo_frames;
    heard_frames_ += echo_frames;
  }
}

void FakeHost::fail_streams(std::string_view message) {
  std::lock_guard lock(mutex_);
  for (FakeStream* stream : streams_) {
    // Every stream is told, playing or not, and stays registered and in its playing state
    // afterwards.
    if (stream->input) stream->input->on_error(message);
    if (stream->output) stream->output->on_error(message);
  }
}

std::size_t FakeHost::playing(Direction direction) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(streams_.begin(), streams_.end(), [&](const FakeStream* stream) {
    return stream->playing && stream->direction == direction;
  }));
}

std::vector<StreamConfig> FakeHost::built(Direction direction) const {
  std::lock_guard lock(mutex_);
  return direction == Direction::Input ? built_inputs_ : built_outputs_;
}

}  // namespace tirna::platform::audio
