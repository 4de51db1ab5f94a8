/*
 * Checks voice_duration_label against a table of sample counts at 48000 a second: one sample past
 * a full second already shows the next one, and minutes run on past 59, as in 75:00.
 */
#include <gtest/gtest.h>

#include "tirna/core/voice/duration_label.hpp"

namespace tirna::core::voice {
namespace {

TEST(VoiceDurationLabel, RoundsUpToWholeSecondsAsMinutesAndTwoDigitSeconds) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0:00"},          {1, "0:01"},           {48000, "0:01"},        {48001, "0:02"},
      {7 * 48000, "0:07"},  {65 * 48000, "1:05"},  {2'880'000, "1:00"},    {48000 * 300, "5:00"},
      {75 * 60 * 48000ull, "75:00"}};
  for (const auto& [samples, label] : cases) EXPECT_EQ(voice_duration_label(samples), label) << samples;
}

}  // namespace
}  // namespace tirna::core::voice
