#pragma once
// Between the devices' buffers and the client's 48 kHz mono 16-bit samples, in the stream
// callbacks: no allocation, the caller's buffers only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tirna/platform/audio/device.hpp"

namespace tirna::core::audio {

using platform::audio::SampleFormat;

// The device formats the client converts from and to, in the order they are preferred.
inline constexpr std::array PLAYABLE_SAMPLE_FORMATS = {SampleFormat::I16, SampleFormat::U16, SampleFormat::F32};

// One interleaved input buffer of `count` samples into one mono sample per frame (a trailing
// short frame counts with the samples it has): the mean of the frame's channels, as a value in
// [-1, 1] times 32767, truncated toward zero. A channel count below 1 counts as 1. `mono` must
// hold count / channels rounded up; gives the number written, 0 for a format not playable (and
// a float that is not a number counts as silence).
std::size_t capture_to_mono(SampleFormat format, const void* samples, std::size_t count, int channels,
                            std::span<std::int16_t> mono) noexcept;

// Fills an interleaved output buffer of `count` samples: every channel of a frame gets the next
// ready sample (I16 as it is, U16 with its top bit inverted, F32 divided by 32767), silence once
// `ready` runs out. Gives the number of ready samples used; a format not playable is left as
// it is and uses none.
std::size_t fill_output(SampleFormat format, void* samples, std::size_t count, int channels,
                        std::span<const std::int16_t> ready) noexcept;

}  // namespace tirna::core::audio
