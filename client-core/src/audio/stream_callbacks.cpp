/*
 * Moves samples between device buffers and the 48 kHz mono audio of a call. Both directions work
 * in pieces of at most CALLBACK_CHUNK_FRAMES, so the buffers sized in the constructors suffice for
 * a device buffer of any length. Capture goes straight through to the sink. Playback keeps
 * converted samples in ready_ from one piece to the next, because a pull from the queue rarely
 * matches what the device asks for.
 */
#include "stream_callbacks.hpp"

#include <algorithm>

#include "diagnostics.hpp"
#include "tirna/core/audio/conversion.hpp"

namespace tirna::core::audio {
namespace {

constexpr int kCallRate = 48000;

// Bytes in one interleaved frame: two channels of 2-byte samples give 4. A channel count below one
// is treated as one.
std::size_t frame_size(const platform::audio::StreamConfig& config) {
  return static_cast<std::size_t>(std::max(config.channels, 1)) * platform::audio::sample_size(config.format);
}

}  // namespace

// resampled_ is sized by resampler_, which must therefore be declared before it. For a 44100 Hz
// device the ratio reduces to 147:160, and 4096 frames need room for 4459 samples.
CaptureCallback::CaptureCallback(platform::audio::StreamConfig config, InputCallback sink)
    : config_(config),
      sink_(std::move(sink)),
      resampler_(config.rate, kCallRate),
      mono_(CALLBACK_CHUNK_FRAMES),
      resampled_(resampler_.max_output(CALLBACK_CHUNK_FRAMES)) {}

void CaptureCallback::on_input(const void* samples, std::size_t frames) noexcept {
  if (samples == nullptr) return;
  const auto* bytes = static_cast<const std::byte*>(samples);
  const auto channels = static_cast<std::size_t>(std::max(config_.channels, 1));
  for (std::size_t done = 0; done < frames;) {
    const std::size_t piece = std::min(frames - done, CALLBACK_CHUNK_FRAMES);
    const std::size_t mono = capture_to_mono(config_.format, bytes + done * frame_size(config_), piece * channels,
                                             config_.channels, mono_);
    if (config_.rate == kCallRate) {
      sink_->push(std::span(mono_).first(mono));
    } else {
      // The resampler carries its position and last sample over between calls, so pieces join
      // without a break.
      const std::size_t converted = resampler_.process(std::span(mono_).first(mono), resampled_);
      sink_->push(std::span(resampled_).first(converted));
    }
    done += piece;
  }
}

void CaptureCallback::on_error(std::string_view message) noexcept {
  write_diagnostic("[voice] ошибка устройства записи: ", message);
}

// top_up pulls only while fewer than the wanted frames are ready, so ready_ holds at most 4095
// samples before one more converted pull; its size covers both. The resamplers must be declared
// before the buffers they size.
PlaybackCallback::PlaybackCallback(platform::audio::StreamConfig config, PlaybackReceiver queue,
                                   platform::audio::EchoReference* reference)
    : config_(config),
      queue_(std::move(queue)),
      reference_(reference),
      to_device_(kCallRate, config.rate),
      to_reference_(config.rate, kCallRate),
      pulled_(kPull),
      ready_(CALLBACK_CHUNK_FRAMES + to_device_.max_output(kPull)),
      silence_(CALLBACK_CHUNK_FRAMES),
      reference_scratch_(to_reference_.max_output(CALLBACK_CHUNK_FRAMES)) {}

// Gives back the claim that open_output made, so a later stream can feed the reference.
PlaybackCallback::~PlaybackCallback() {
  if (reference_ != nullptr) reference_->release_feed();
}

// Returns early when the queue runs dry, leaving fewer samples ready than asked; on_output counts
// the shortfall as silence.
void PlaybackCallback::top_up(std::size_t frames) noexcept {
  while (ready_count_ < frames) {
    const std::size_t got = queue_.take(pulled_);
    if (got == 0) return;
    ready_count_ += to_device_.process(std::span(pulled_).first(got), std::span(ready_).subspan(ready_count_));
  }
}

void PlaybackCallback::push_reference(std::span<const std::int16_t> samples) noexcept {
  if (config_.rate == kCallRate) {
    reference_->push(samples);
  } else {
    const std::size_t converted = to_reference_.process(samples, reference_scratch_);
    reference_->push(std::span(reference_scratch_).first(converted));
  }
}

// Silence follows the played samples through the same resampler, so the reference keeps the
// device's timeline. If 300 of 512 frames were played, it gets those 300 and then 212 zeros.
void PlaybackCallback::feed_reference(std::size_t played, std::size_t silent) noexcept {
  if (reference_ == nullptr) return;
  push_reference(std::span(ready_).first(played));
  push_reference(std::span(silence_).first(silent));
}

void PlaybackCallback::on_output(void* samples, std::size_t frames) noexcept {
  auto* bytes = static_cast<std::byte*>(samples);
  const auto channels = static_cast<std::size_t>(std::max(config_.channels, 1));
  for (std::size_t done = 0; done < frames;) {
    const std::size_t piece = std::min(frames - done, CALLBACK_CHUNK_FRAMES);
    top_up(piece);
    const std::size_t used = fill_output(config_.format, bytes + done * frame_size(config_), piece * channels,
                                         config_.channels, std::span(ready_).first(ready_count_));
    feed_reference(used, piece - used);
    // Moves the unplayed rest to the front. This must come after feed_reference, which reads the
    // played samples from the same place.
    std::copy(ready_.begin() + static_cast<std::ptrdiff_t>(used),
              ready_.begin() + static_cast<std::ptrdiff_t>(ready_count_), ready_.begin());
    ready_count_ -= used;
    done += piece;
  }
}

void PlaybackCallback::on_error(std::string_view message) noexcept {
  write_diagnostic("[voice] ошибка устройства воспроизведения: ", message);
}

}  // namespace tirna::core::audio
