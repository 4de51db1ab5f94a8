// Voice notes end to end: recorded samples to a file and back, and notes from other writers.

#include <gtest/gtest.h>

#include <iostream>

#include "tirna/core/voice/ogg_reader.hpp"
#include "tirna/core/voice/voice_note.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "voice_test_support.hpp"

namespace tirna::core::voice {
namespace {

constexpr std::size_t kPreSkip = 312;

std::size_t whole_frames(std::size_t samples) { return (samples + FRAME_SAMPLES - 1) / FRAME_SAMPLES * FRAME_SAMPLES; }

// Waveform fidelity at the default (medium, 32 kbit/s) voice quality. Opus codes for the ear, not
// the waveform, so the figures are modest (libopus 1.3.1 reaches 13.7 dB on the tone and 6.1 dB on
// the speech-like signal); the floors sit under them, and a pre-skip left in or removed twice
// (312 samples: half a tone period off, unrelated speech) drops below 0 dB.
TEST(VoiceNote, RoundTripKeepsTheSound) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> samples;
    double floor_db;
  };
  const Case cases[] = {{"1 kHz tone", test::tone(2 * SAMPLE_RATE, 1000, 8000), 10.0},
                        {"speech-like", test::speech_like(3 * SAMPLE_RATE), 4.0}};
  for (const auto& c : cases) {
    const auto file = encode_voice_message(c.samples);
    ASSERT_TRUE(file) << file.error().text();
    const auto decoded = decode_voice(*file);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->size(), whole_frames(c.samples.size()) - kPreSkip) << c.name;
    const double snr = test::snr_db(c.samples, *decoded);
    std::cout << c.name << ": SNR " << snr << " dB (floor " << c.floor_db << " dB)\n";
    EXPECT_GE(snr, c.floor_db) << c.name;
  }
}

TEST(VoiceNote, DecodesToWholeFramesLessThePreSkip) {
  for (const std::size_t count : {1, 959, 960, 961, 48000}) {
    const auto file = encode_voice_message(test::tone(count, 300, 5000));
    ASSERT_TRUE(file);
    const auto decoded = decode_voice(*file);
    ASSERT_TRUE(decoded) << count;
    EXPECT_EQ(decoded->size(), whole_frames(count) - kPreSkip) << count;
  }
}

TEST(VoiceNote, RefusesOtherFormatsAndSoundlessNotes) {
  i18n::set_language("en");
  for (const std::string_view other : {std::string_view(""), std::string_view("\x1A\x45\xDF", 3),
                                       std::string_view("OggS", 3), std::string_view("RIFF\x24\0\0\0WAVEfmt ", 16)}) {
    const auto decoded = decode_voice(common::as_bytes(other));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text(), "unknown voice message format (neither WebM nor Ogg)");
  }
  const auto empty = encode_voice_message({});
  ASSERT_TRUE(empty);
  const auto decoded = decode_voice(*empty);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(), "the voice message has no sound");
}

// tone_1khz.opus: one second of a 1 kHz tone at amplitude 8000, made once with
//   opusenc --bitrate 32 --discard-comments tone1k.wav tone_1khz.opus
// (opus-tools 0.2, libopus 1.3.1); its OpusHead says pre-skip 312.
TEST(VoiceNote, ReadsAnOpusencFileWithItsPreSkip) {
  const auto file = test::read_fixture("tone_1khz.opus");
  ASSERT_FALSE(file.empty());
  const auto packets = ogg_opus_packets(file);
  EXPECT_EQ(packets.pre_skip, kPreSkip);
  EXPECT_EQ(packets.frames.size(), 51u);  // 48000 samples and the encoder's delay, in 20 ms packets
  const auto decoded = decode_voice(file);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->size(), 51 * FRAME_SAMPLES - kPreSkip);
  const auto tone = test::tone(SAMPLE_RATE, 1000, 8000);
  const double snr = test::snr_db(tone, *decoded);
  std::cout << "opusenc 1 kHz tone: SNR " << snr << " dB (floor 30 dB)\n";
  EXPECT_GE(snr, 30.0);
}

}  // namespace
}  // namespace tirna::core::voice
