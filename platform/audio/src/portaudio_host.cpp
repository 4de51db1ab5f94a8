/*
 * Implements the audio host on PortAudio, using its default host API. The host lists devices as an
 * index plus the number of the start they were listed in; a device builds a stream, which counts
 * itself, opens and then passes PortAudio's callbacks to its handler. One process-wide lock covers
 * the PortAudio calls and the start and stream counters. A rescan restarts PortAudio to find new
 * devices, which is refused while a stream exists and makes earlier devices report that they are
 * gone.
 */
#include <portaudio.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "tirna/common/diagnostics.hpp"
#include "tirna/platform/audio/device.hpp"

namespace tirna::platform::audio {
namespace {

// PortAudio's calls are not safe from several threads at once (the capture and the playback
// threads open their streams at the same time); the data callbacks do not take this lock.
std::mutex& portaudio_lock() {
  static std::mutex lock;
  return lock;
}

// Under portaudio_lock. Restarting PortAudio renumbers its devices, so a device remembers the
// start it was listed in; and it would end every stream, so it waits for a moment without one.
struct Starts {
  std::uint64_t current = 0;
  int streams = 0;
};

Starts& starts() {
  static Starts value;
  return value;
}

// A device's info, none when the device is gone or PortAudio was started anew since it was
// listed; the caller holds portaudio_lock.
const PaDeviceInfo* device_info(PaDeviceIndex index, std::uint64_t start) {
  // After a restart the same index may belong to other hardware, so a device listed in start 3
  // gets nothing once start 4 is current. The returned info belongs to PortAudio and must not be
  // used past the next restart.
  return start == starts().current ? Pa_GetDeviceInfo(index) : nullptr;
}

common::Error portaudio_failure(const char* call, PaError code) {
  return common::Error(std::string("PortAudio ") + call + ": " + Pa_GetErrorText(code));
}

// Zero marks a format PortAudio cannot carry; build() checks for it before making a stream.
PaSampleFormat portaudio_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return paInt8;
    case SampleFormat::U8:
      return paUInt8;
    case SampleFormat::I16:
      return paInt16;
    case SampleFormat::I32:
      return paInt32;
    case SampleFormat::F32:
      return paFloat32;
    case SampleFormat::U16:
      break;
  }
  return 0;  // PortAudio has no unsigned 16-bit samples
}

// Formats and rates asked of a device; a range spans rates of this list that are all supported.
constexpr std::array kProbedFormats = {SampleFormat::I16, SampleFormat::F32, SampleFormat::I32};
constexpr std::array kProbedRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};

PaStreamParameters parameters(PaDeviceIndex index, const PaDeviceInfo& info, Direction direction,
                              const StreamConfig& config) {
  // The low latency a call wants, but no less than one 20 ms frame, which sound servers reached
  // through ALSA need to keep up.
  const double suggested = direction == Direction::Input ? info.defaultLowInputLatency : info.defaultLowOutputLatency;
  // A device suggesting 0.008 s is asked for 0.02 s, while one suggesting 0.04 s keeps its own
  // figure.
  return PaStreamParameters{index, config.channels, portaudio_format(config.format), std::max(suggested, 0.02),
                            nullptr};
}

// ALSA names are bytes; one that is not UTF-8 text cannot be shown or chosen.
bool is_utf8(const char* text) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  // Converts into no buffer at all, just to have the text checked. Valid text then ends in the
  // overflow status because there is no room for it, and an empty name ends in success; malformed
  // bytes give a different error. The length -1 means the text ends at its null byte.
  u_strFromUTF8(nullptr, 0, &length, text, -1, &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// Owns one PortAudio stream and the handler it feeds. It counts as a stream from construction,
// even before open() or after a failed one, and that count is what holds off a restart. PortAudio
// keeps a pointer to this object, so it must stay at one address until it is closed.
class PortAudioStream final : public Stream {
 public:
  PortAudioStream(Direction direction, std::unique_ptr<InputHandler> input, std::unique_ptr<OutputHandler> output)
      : direction_(direction), input_(std::move(input)), output_(std::move(output)) {
    std::lock_guard lock(portaudio_lock());
    ++starts().streams;
  }

  ~PortAudioStream() override {
    // Set before closing, so that on_finished() does not report our own close to the handler as a
    // device failure.
    stopping_.store(true);
    std::lock_guard lock(portaudio_lock());
    // The count drops under the same lock that covers the close, so a rescan cannot terminate
    // PortAudio between the two. The callbacks do not take this lock, so waiting for them while
    // holding it does not block them.
    --starts().streams;
    // Closing an active stream aborts it and waits for its callback thread.
    if (stream_) Pa_CloseStream(stream_);
  }

  common::Result<void> open(PaDeviceIndex index, const PaDeviceInfo& info, const StreamConfig& config) {
    const PaStreamParameters params = parameters(index, info, direction_, config);
    std::lock_guard lock(portaudio_lock());
    const bool input = direction_ == Direction::Input;
    // Passing parameters for one side only opens a one-way stream. With the buffer size
    // unspecified, PortAudio picks the frame count and may vary it from call to call, so handlers
    // must accept any number.
    if (PaError code = Pa_OpenStream(&stream_, input ? &params : nullptr, input ? nullptr : &params, config.rate,
                                     paFramesPerBufferUnspecified, paNoFlag, &PortAudioStream::on_data, this);
        code != paNoError) {
      // A stream that did not open must not be closed, and the destructor goes by this pointer.
      stream_ = nullptr;
      return common::fail(portaudio_failure("Pa_OpenStream", code));
    }
    if (PaError code = Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::on_finished); code != paNoError) {
      // Here the stream is already open; stream_ stays set and the destructor closes it.
      return common::fail(portaudio_failure("Pa_SetStreamFinishedCallback", code));
    }
    return {};
  }

  common::Result<void> play() override {
    std::lock_guard lock(portaudio_lock());
    if (PaError code = Pa_StartStream(stream_); code != paNoError) {
      return common::fail(portaudio_failure("Pa_StartStream", code));
    }
    return {};
  }

  double latency() const override {
    std::lock_guard lock(portaudio_lock());
    // The latency PortAudio reports for the opened stream, which may differ from the one suggested
    // in parameters(). Zero stands for unknown.
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    if (info == nullptr) return 0;
    return direction_ == Direction::Input ? info->inputLatency : info->outputLatency;
  }

 private:
  static int on_data(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* self) {
    auto& stream = *static_cast<PortAudioStream*>(self);
    // build() hands over a handler for one direction and null for the other, so the input
    // handler's presence tells which way the stream runs.
    if (stream.input_) {
      stream.input_->on_input(input, frames);
    } else {
      stream.output_->on_output(output, frames);
    }
    // The stream goes on until it is closed or the device fails; handlers have no way to end it
    // from here.
    return paContinue;
  }

  // Runs when the stream has become inactive: after our own close, or when the device failed.
  static void on_finished(void* self) {
    auto& stream = *static_cast<PortAudioStream*>(self);
    if (stream.stopping_.load()) return;
    constexpr std::string_view message = "the device stopped the stream";
    if (stream.input_) {
      stream.input_->on_error(message);
    } else {
      stream.output_->on_error(message);
    }
  }

  Direction direction_;
  std::unique_ptr<InputHandler> input_;
  std::unique_ptr<OutputHandler> output_;
  PaStream* stream_ = nullptr;
  std::atomic<bool> stopping_{false};
};

class PortAudioDevice final : public Device {
 public:
  // Made under portaudio_lock.
  explicit PortAudioDevice(PaDeviceIndex index) : index_(index), start_(starts().current) {}

  std::optional<std::string> name() const override {
    std::lock_guard lock(portaudio_lock());
    const PaDeviceInfo* info = device_info(index_, start_);
    // A device that is gone and one whose name is not valid UTF-8 look the same to the caller: no
    // name.
    if (info == nullptr || info->name == nullptr || !is_utf8(info->name)) return std::nullopt;
    return std::string(info->name);
  }

  // Tries each combination of one or two channels, format and rate with PortAudio, holding the
  // lock throughout, so opening or closing a stream elsewhere waits until the probing ends.
  common::Result<std::vector<ConfigRange>> supported_configs(Direction direction) const override {
    std::lock_guard lock(portaudio_lock());
    const PaDeviceInfo* info = device_info(index_, start_);
    if (info == nullptr) return common::fail("PortAudio: the device is gone");
    const int max_channels = direction == Direction::Input ? info->maxInputChannels : info->maxOutputChannels;
    std::vector<ConfigRange> ranges;
    for (int channels = 1; channels <= std::min(max_channels, 2); ++channels) {
      for (SampleFormat format : kProbedFormats) {
        // The run of neighbouring supported rates being collected. If 16000, 22050, 44100 and
        // 48000 work but 32000 does not, the result is two ranges, 16000 to 22050 and 44100 to
        // 48000. Rates between the probed ones are assumed to work, not tested.
        std::optional<ConfigRange> run;
        for (int rate : kProbedRates) {
          const PaStreamParameters params = parameters(index_, *info, direction, {channels, rate, format});
          const bool input = direction == Direction::Input;
          const bool supported =
              Pa_IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params, rate) == paFormatIsSupported;
          if (supported && run) {
            run->max_rate = rate;
          } else if (supported) {
            run = ConfigRange{channels, rate, rate, format};
          } else if (run) {
            ranges.push_back(*run);
            run.reset();
          }
        }
        // A run that reaches the last probed rate has no refusal after it to close it.
        if (run) ranges.push_back(*run);
      }
    }
    return ranges;
  }

  common::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config,
                                                             std::unique_ptr<InputHandler> handler) override {
    return build(Direction::Input, config, std::move(handler), nullptr);
  }
  common::Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                              std::unique_ptr<OutputHandler> handler) override {
    return build(Direction::Output, config, nullptr, std::move(handler));
  }

 private:
  common::Result<std::unique_ptr<Stream>> build(Direction direction, const StreamConfig& config,
                                                std::unique_ptr<InputHandler> input,
                                                std::unique_ptr<OutputHandler> output) {
    if (portaudio_format(config.format) == 0) {
      return common::fail("PortAudio: no " + std::string(format_name(config.format)) + " samples");
    }
    auto stream = std::make_unique<PortAudioStream>(direction, std::move(input), std::move(output));
    // Counted as a stream before the check, so no restart comes between the check and the open.
    PaDeviceInfo info;
    {
      std::lock_guard lock(portaudio_lock());
      const PaDeviceInfo* found = device_info(index_, start_);
      // The lock's block ends before the stream is destroyed on this return, which matters because
      // its destructor takes the same non-recursive lock.
      if (found == nullptr) return common::fail("PortAudio: the device is gone");
      // Copied so that open() can use it after taking the lock anew. The copy's name pointer still
      // belongs to PortAudio, and the stream counted above keeps a restart from freeing it.
      info = *found;
    }
    if (auto opened = stream->open(index_, info, config); !opened) return std::unexpected(std::move(opened.error()));
    return stream;
  }

  PaDeviceIndex index_;
  std::uint64_t start_;
};

class PortAudioHost final : public Host {
 public:
  PortAudioHost() {
    std::lock_guard lock(portaudio_lock());
    start();
  }

  bool rescan() override {
    std::lock_guard lock(portaudio_lock());
    // Streams that were built but never started count too, since terminating PortAudio would close
    // them as well.
    if (starts().streams > 0) return false;
    // A negative api_ can mean that the last initialization failed, and Pa_Terminate must pair
    // with one that succeeded.
    if (api_ >= 0) Pa_Terminate();
    // Makes every device listed so far stale, even if the start that follows fails.
    ++starts().current;
    start();
    return true;
  }

  std::string_view name() const noexcept override { return "PortAudio"; }

  common::Result<std::vector<std::shared_ptr<Device>>> devices(Direction direction) override {
    std::lock_guard lock(portaudio_lock());
    std::vector<std::shared_ptr<Device>> found;
    const PaHostApiInfo* api = api_ < 0 ? nullptr : Pa_GetHostApiInfo(api_);
    if (api == nullptr) return common::fail("PortAudio has no host API");
    for (int i = 0; i < api->deviceCount; ++i) {
      // The loop counts devices within one host API, while the other PortAudio calls want the
      // global index.
      const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api_, i);
      const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
      if (info == nullptr) continue;
      if ((direction == Direction::Input ? info->maxInputChannels : info->maxOutputChannels) > 0) {
        found.push_back(std::make_shared<PortAudioDevice>(index));
      }
    }
    return found;
  }

  std::shared_ptr<Device> default_device(Direction direction) override {
    std::lock_guard lock(portaudio_lock());
    const PaHostApiInfo* api = api_ < 0 ? nullptr : Pa_GetHostApiInfo(api_);
    if (api == nullptr) return nullptr;
    // These defaults are global indices already, so they need no conversion as in devices().
    const PaDeviceIndex index = direction == Direction::Input ? api->defaultInputDevice : api->defaultOutputDevice;
    if (index == paNoDevice) return nullptr;
    return std::make_shared<PortAudioDevice>(index);
  }

 private:
  // Under portaudio_lock.
  void start() {
    // Reset first, so that after a failed start devices() returns an error and default_device()
    // returns null until a rescan succeeds.
    api_ = -1;
    if (PaError code = Pa_Initialize(); code != paNoError) {
      common::write_diagnostic(std::string("[voice] PortAudio не запустился: ") + Pa_GetErrorText(code));
      return;
    }
    api_ = Pa_GetDefaultHostApi();
  }

  PaHostApiIndex api_ = -1;
};

}  // namespace

// The first call starts PortAudio, and later calls share that host. One instance fits the lock and
// the counters, which are process-wide as well.
Host& portaudio_host() {
  static PortAudioHost host;
  return host;
}

}  // namespace tirna::platform::audio
