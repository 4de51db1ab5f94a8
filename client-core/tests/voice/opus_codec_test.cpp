// The call encoder and decoder, and the quality setting they follow.

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <algorithm>
#include <functional>
#include <span>

#include "tirna/core/voice/media_quality.hpp"
#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "voice_test_support.hpp"

namespace tirna::core::voice {
namespace {

// Every test leaves both qualities as a fresh process has them.
class Quality : public ::testing::Test {
 protected:
  void TearDown() override {
    set_audio_quality(MediaQuality::Medium);
    set_video_quality(MediaQuality::Medium);
  }
};

TEST_F(Quality, StartsAtMediumAndReadsStrayBytesAsMedium) {
  EXPECT_EQ(audio_quality(), MediaQuality::Medium);
  EXPECT_EQ(video_quality(), MediaQuality::Medium);
  const std::pair<std::uint8_t, MediaQuality> bytes[] = {
      {0, MediaQuality::Low}, {1, MediaQuality::Medium}, {2, MediaQuality::High}, {3, MediaQuality::Medium},
      {255, MediaQuality::Medium}};
  for (const auto& [byte, quality] : bytes) EXPECT_EQ(media_quality_from_byte(byte), quality) << int(byte);
  EXPECT_EQ(voice_bitrate(MediaQuality::Low), 24000);
  EXPECT_EQ(voice_bitrate(MediaQuality::Medium), 32000);
  EXPECT_EQ(voice_bitrate(MediaQuality::High), 64000);
  EXPECT_EQ(voice_bitrate(static_cast<MediaQuality>(7)), 32000);
}

TEST_F(Quality, VoiceAndVideoAreKeptApart) {
  set_video_quality(MediaQuality::Low);
  EXPECT_EQ(audio_quality(), MediaQuality::Medium);
  set_audio_quality(MediaQuality::High);
  EXPECT_EQ(audio_quality(), MediaQuality::High);
  EXPECT_EQ(video_quality(), MediaQuality::Low);
}

// Noise fills whatever bitrate the encoder is given, so packet sizes show the bitrate in use.
double mean_packet_bytes(VoiceEncoder& encoder, std::uint32_t seed) {
  std::size_t total = 0;
  constexpr int kFrames = 50;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<std::int16_t> frame(FRAME_SAMPLES);
    for (auto& s : frame) {
      seed = seed * 1664525u + 1013904223u;
      s = static_cast<std::int16_t>(seed >> 16);
    }
    const auto packet = encode(encoder, test::pcm_bytes(frame));
    EXPECT_TRUE(packet) << packet.error().text();
    total += packet ? packet->size() : 0;
  }
  return static_cast<double>(total) / kFrames;
}

TEST_F(Quality, BitrateFollowsTheVoiceQualityMidStream) {
  auto encoder = new_opus_encoder();
  ASSERT_TRUE(encoder) << encoder.error().text();
  EXPECT_EQ(encoder->bitrate(), 32000);
  const double medium = mean_packet_bytes(*encoder, 1);

  set_audio_quality(MediaQuality::High);
  EXPECT_EQ(encoder->bitrate(), 32000);  // reaches the encoder with the next frame
  const double high = mean_packet_bytes(*encoder, 2);
  EXPECT_EQ(encoder->bitrate(), 64000);

  set_audio_quality(MediaQuality::Low);
  const double low = mean_packet_bytes(*encoder, 3);
  EXPECT_EQ(encoder->bitrate(), 24000);

  // 20 ms packets hold about bitrate / 400 bytes: 80 at medium, twice that at high, less at low.
  EXPECT_NEAR(medium, 80, 12);
  EXPECT_NEAR(high / medium, 2.0, 0.3);
  EXPECT_LT(low, 0.8 * medium);
}

TEST_F(Quality, EncoderTakesOnlyTwentyMillisecondFrames) {
  i18n::set_language("en");
  const auto speech = test::pcm_bytes(test::speech_like(FRAME_SAMPLES));
  for (const std::size_t bytes : {0, 1, 1918, 1919, 1922, 3840}) {
    auto encoder = new_opus_encoder();
    ASSERT_TRUE(encoder);
    common::Bytes frame(bytes, 0x11);
    const auto packet = encode(*encoder, frame);
    ASSERT_FALSE(packet) << bytes;
    EXPECT_EQ(packet.error().text(), "the capture frame is not 20 ms: " + std::to_string(bytes / 2) + " samples");
  }
  // An odd trailing byte is ignored: 1921 bytes encode exactly as their first 1920.
  auto whole = new_opus_encoder();
  auto odd = new_opus_encoder();
  common::Bytes with_extra = speech;
  with_extra.push_back(0x7F);
  const auto expected = encode(*whole, speech);
  const auto got = encode(*odd, with_extra);
  ASSERT_TRUE(expected && got);
  EXPECT_EQ(*got, *expected);
  EXPECT_GE(got->size(), 1u);
  EXPECT_LE(got->size(), MAX_PACKET_BYTES);
}

TEST(OpusEncoder, LookaheadIsTheVoipDelay) {
  auto encoder = new_opus_encoder();
  ASSERT_TRUE(encoder);
  EXPECT_EQ(*encoder->lookahead(), 312);
}

// A packet of `frame_size` samples straight from libopus.
common::Bytes raw_packet(int frame_size) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(SAMPLE_RATE, 1, OPUS_APPLICATION_AUDIO, &error);
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(24000));
  const auto pcm = test::tone(static_cast<std::size_t>(frame_size), 440, 8000);
  common::Bytes packet(1500);
  const int length = opus_encode(encoder, pcm.data(), frame_size, packet.data(), static_cast<opus_int32>(packet.size()));
  opus_encoder_destroy(encoder);
  packet.resize(static_cast<std::size_t>(std::max(length, 0)));
  return packet;
}

TEST(OpusDecoder, GivesEachPacketItsOwnLength) {
  auto decoder = new_opus_decoder();
  ASSERT_TRUE(decoder);
  for (const int frame_size : {120, 480, 960, 1920, 2880, 5760}) {
    const auto packet = raw_packet(frame_size);
    ASSERT_FALSE(packet.empty()) << frame_size;
    const auto samples = decode_opus_frame(*decoder, packet);
    ASSERT_TRUE(samples) << samples.error().text();
    EXPECT_EQ(samples->size(), static_cast<std::size_t>(frame_size));
    EXPECT_EQ(decoded_sample_count(packet), static_cast<std::size_t>(frame_size));
  }
}

TEST(OpusDecoder, ConcealsOneFrameForAnEmptyPacketAndSurvivesADamagedOne) {
  auto decoder = new_opus_decoder();
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(decode_opus_frame(*decoder, raw_packet(960)));
  const auto concealed = decode_opus_frame(*decoder, {});
  ASSERT_TRUE(concealed);
  EXPECT_EQ(concealed->size(), FRAME_SAMPLES);
  EXPECT_EQ(decoded_sample_count({}), FRAME_SAMPLES);
  // The concealment continues the tone rather than going silent.
  EXPECT_GT(*std::max_element(concealed->begin(), concealed->end()), 1000);

  // Code 3 with a frame count of 0 is not a packet.
  const common::Bytes damaged = {0xFB, 0x00};
  const auto refused = decode_opus_frame(*decoder, damaged);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "opus_decode: corrupted stream");
  EXPECT_EQ(decoded_sample_count(damaged), 0u);
  const auto next = decode_opus_frame(*decoder, raw_packet(960));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->size(), FRAME_SAMPLES);
}

// Packets of 2 s of speech, and what a decoder that gets them all makes of each.
struct Speech {
  std::vector<common::Bytes> packets;
  std::vector<std::vector<std::int16_t>> decoded;
};

Speech encoded_speech(int expected_loss_percent) {
  Speech speech;
  auto encoder = new_opus_encoder(expected_loss_percent);
  auto decoder = new_opus_decoder();
  if (!encoder || !decoder) return speech;
  const auto samples = test::speech_like(100 * FRAME_SAMPLES);
  for (std::size_t f = 0; f < 100; ++f) {
    const std::span<const std::int16_t> frame(samples.data() + f * FRAME_SAMPLES, FRAME_SAMPLES);
    speech.packets.push_back(*encode(*encoder, test::pcm_bytes(frame)));
    speech.decoded.push_back(*decode_opus_frame(*decoder, speech.packets.back()));
  }
  return speech;
}

// How far the frames put in place of every tenth lost one are from what their packets would have
// given, against the energy of those: the mean error-to-signal ratio. `recover` makes the stand-in
// of frame f from the decoder and the packets.
double stand_in_error(const Speech& speech,
                      const std::function<std::vector<std::int16_t>(VoiceDecoder&, std::size_t)>& recover) {
  auto decoder = new_opus_decoder();
  double error = 0, signal = 0;
  for (std::size_t f = 0; f + 1 < speech.packets.size(); ++f) {
    if (f % 10 != 5) {
      (void)decode_opus_frame(*decoder, speech.packets[f]);
      continue;
    }
    const auto stand_in = recover(*decoder, f);
    for (std::size_t i = 0; i < FRAME_SAMPLES && i < stand_in.size(); ++i) {
      const double d = double(stand_in[i]) - speech.decoded[f][i];
      error += d * d;
      signal += double(speech.decoded[f][i]) * speech.decoded[f][i];
    }
  }
  return error / signal;
}

TEST(OpusDecoder, RecoversALostFrameFromTheNextPacketsFecWhenTheEncoderExpectsLoss) {
  const auto fec = [&](const Speech& speech) {
    return stand_in_error(speech, [&](VoiceDecoder& decoder, std::size_t f) { return *decode_fec(decoder, speech.packets[f + 1]); });
  };
  const auto plc = [&](const Speech& speech) {
    return stand_in_error(speech, [](VoiceDecoder& decoder, std::size_t) { return *decode_opus_frame(decoder, {}); });
  };
  const Speech with_fec = encoded_speech(10);
  ASSERT_EQ(with_fec.packets.size(), 100u);
  const double recovered = fec(with_fec), concealed = plc(with_fec);
  EXPECT_LT(recovered, 0.25) << "the lost frame comes back close to its own packet's";
  EXPECT_LT(recovered * 4, concealed) << "far closer than concealment guesses";
  // Without expected loss the packets carry nothing for the frame before: only concealment.
  const Speech without = encoded_speech(0);
  EXPECT_GT(fec(without), 2 * recovered);

  auto decoder = new_opus_decoder();
  const auto frame = decode_fec(*decoder, with_fec.packets[1]);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->size(), FRAME_SAMPLES);
  EXPECT_FALSE(decode_fec(*decoder, common::Bytes{0xFB, 0x00})) << "a damaged packet is refused";
}

}  // namespace
}  // namespace tirna::core::voice
