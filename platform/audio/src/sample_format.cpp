/*
 * Gives each sample format a printable name and the bytes one sample of one channel takes, 1, 2 or
 * 4. A value outside the listed formats passes both switches and ends at "?" and 4 bytes.
 */
#include "tirna/platform/audio/device.hpp"

namespace tirna::platform::audio {

std::string_view format_name(SampleFormat format) noexcept {
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::F32:
      return "F32";
  }
  return "?";
}

std::size_t sample_size(SampleFormat format) noexcept {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::I32:
    case SampleFormat::F32:
      return 4;
  }
  return 4;
}

}  // namespace tirna::platform::audio
