/*
 * Converts between device samples, interleaved by channel, and mono 16-bit samples. Capture
 * averages the channels of each device frame into one value; output copies one mono value to every
 * channel and writes silence once the input runs out. Both do nothing for a format outside
 * PLAYABLE_SAMPLE_FORMATS.
 */
#include "tirna/core/audio/conversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tirna::core::audio {
namespace {

template <class T>
T load(const void* samples, std::size_t index) {
  T value;
  // Copied bytewise because the device buffer is untyped and need not be aligned for T.
  std::memcpy(&value, static_cast<const std::byte*>(samples) + index * sizeof(T), sizeof(T));
  return value;
}

template <class T>
void store(void* samples, std::size_t index, T value) {
  std::memcpy(static_cast<std::byte*>(samples) + index * sizeof(T), &value, sizeof(T));
}

double unit_value(SampleFormat format, const void* samples, std::size_t index) {
  switch (format) {
    case SampleFormat::I16:
      return load<std::int16_t>(samples, index) / 32767.0;
    case SampleFormat::U16:
      // Unsigned samples are centred on 32768: 0 gives -1 and 32768 gives 0.
      return (static_cast<double>(load<std::uint16_t>(samples, index)) - 32768.0) / 32768.0;
    default: {
      const float value = load<float>(samples, index);
      // One NaN would make the mean of its whole frame NaN, so it counts as silence.
      return std::isnan(value) ? 0.0 : value;
    }
  }
}

bool playable(SampleFormat format) {
  return std::find(PLAYABLE_SAMPLE_FORMATS.begin(), PLAYABLE_SAMPLE_FORMATS.end(), format) !=
         PLAYABLE_SAMPLE_FORMATS.end();
}

}  // namespace

std::size_t capture_to_mono(SampleFormat format, const void* samples, std::size_t count, int channels,
                            std::span<std::int16_t> mono) noexcept {
  if (!playable(format)) return 0;
  const auto width = static_cast<std::size_t>(std::max(channels, 1));
  std::size_t written = 0;
  for (std::size_t first = 0; first < count; first += width) {
    // A last frame cut short is averaged over the samples it has: 5 samples in 2 channels give 3
    // values, so `mono` needs room for the count divided by the channels, rounded up.
    const std::size_t end = std::min(first + width, count);
    double sum = 0;
    for (std::size_t i = first; i < end; ++i) sum += unit_value(format, samples, i);
    const double mean = std::clamp(sum / static_cast<double>(end - first), -1.0, 1.0);
    mono[written++] = static_cast<std::int16_t>(std::clamp(mean * 32767.0, -32768.0, 32767.0));
  }
  return written;
}

std::size_t fill_output(SampleFormat format, void* samples, std::size_t count, int channels,
                        std::span<const std::int16_t> ready) noexcept {
  if (!playable(format)) return 0;
  const auto width = static_cast<std::size_t>(std::max(channels, 1));
  std::size_t used = 0;
  for (std::size_t first = 0; first < count; first += width) {
    const bool have = used < ready.size();
    const std::int16_t value = have ? ready[used] : 0;
    used += have ? 1 : 0;
    for (std::size_t i = first; i < std::min(first + width, count); ++i) {
      switch (format) {
        case SampleFormat::I16:
          store<std::int16_t>(samples, i, value);
          break;
        case SampleFormat::U16:
          // Flipping the top bit moves the signed range onto the unsigned one: 0 becomes 32768,
          // -32768 becomes 0.
          store<std::uint16_t>(samples, i, static_cast<std::uint16_t>(static_cast<std::uint16_t>(value) ^ 0x8000u));
          break;
        default:
          store<float>(samples, i, static_cast<float>(value / 32767.0));
          break;
      }
    }
  }
  // Counts the mono values taken, not the silence added.
  return used;
}

}  // namespace tirna::core::audio
