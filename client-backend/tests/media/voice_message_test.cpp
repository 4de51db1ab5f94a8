/*
 * Feeds generated sine samples to prepare_voice_message and checks the name and the WebM content
 * of the file it returns. The name carries the length in whole seconds, rounded up, in the current
 * language, which is global, so the fixture sets English before a test and again after it. The
 * content is decoded again to check that at least as many samples come back as went in.
 */
#include "tirna/backend/media/voice_message.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tirna/core/voice/voice_note.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::backend::media_tests {
namespace {

std::vector<std::int16_t> tone(std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  for (std::size_t i = 0; i < samples; ++i) out[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.0576));
  return out;
}

class VoiceMessage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  void TearDown() override { i18n::set_language("en"); }
};

TEST_F(VoiceMessage, IsAWebmNoteNamedByItsLengthRoundedUpToWholeSeconds) {
  // One sample more than a second at 48,000 samples a second, so the length rounds up to 0:02;
  // exactly 48,000 below stays at 0:01.
  const auto samples = tone(48'001);
  const auto file = prepare_voice_message(samples);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->name, "Voice message (0:02).webm");
  const auto decoded = core::voice::decode_voice(file->webm);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_GE(decoded->size(), samples.size());

  const auto one_second = prepare_voice_message(tone(48'000));
  ASSERT_TRUE(one_second);
  EXPECT_EQ(one_second->name, "Voice message (0:01).webm");
}

TEST_F(VoiceMessage, NameIsInTheCurrentLanguage) {
  ASSERT_TRUE(i18n::set_language("ru"));
  const auto file = prepare_voice_message(tone(96'000));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "Голосовое сообщение (0:02).webm");
}

}  // namespace
}  // namespace tirna::backend::media_tests
