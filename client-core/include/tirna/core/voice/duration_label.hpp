#pragma once
// The length shown with a voice note and in its file name.

#include <cstdint>
#include <string>

namespace tirna::core::voice {

// Whole seconds rounded up, as minutes (no padding, no hours) and two-digit seconds: "0:00",
// "0:01" for a single sample, "1:05", "75:00".
std::string voice_duration_label(std::uint64_t samples);

}  // namespace tirna::core::voice
