// The voice receive path both call kinds share: a participant's RTP packets, opened in a protected
// call, through the participant's jitter buffer to one frame per tick, and who was heard lately.

#include <gtest/gtest.h>

#include <algorithm>

#include "core_test_support.hpp"
#include "speech_signal.hpp"
#include "tirna/core/calls/rtp.hpp"
#include "tirna/core/calls/voice_receive.hpp"
#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::core::testing::calls_tests {
namespace {

using namespace std::chrono_literals;

const common::Uuid kAnna = *common::Uuid::parse("11111111-1111-4111-8111-111111111111");
const common::Uuid kBoris = *common::Uuid::parse("22222222-2222-4222-8222-222222222222");
const auto kStart = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

std::shared_ptr<video::CallKeys> keys_of(std::uint32_t own_leaf) {
  const common::Bytes key(16, 7);
  return std::make_shared<video::CallKeys>(3, key, video::CallMembers{own_leaf, {{0, kAnna}, {1, kBoris}}});
}

// Anna's sealed voice in RTP packets, numbered as her voice track numbers them.
std::vector<common::Bytes> annas_packets(std::size_t frames) {
  auto encoder = must(voice::new_opus_encoder(calls::kCallExpectedLossPercent), "encoder");
  auto keys = keys_of(0);
  crypto::SframeSender sender;
  calls::AudioPacketizer packetizer(111, 0x1234);
  const auto samples = speech_like(frames * voice::FRAME_SAMPLES);
  std::vector<common::Bytes> packets;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto* frame = reinterpret_cast<const std::uint8_t*>(samples.data() + i * voice::FRAME_SAMPLES);
    auto opus = must(voice::encode(encoder, {frame, voice::FRAME_BYTES}), "encode");
    packets.push_back(packetizer.next(must(keys->seal(sender, opus), "seal")));
  }
  return packets;
}

class VoiceReceive : public ::testing::Test {
 protected:
  calls::VoiceInbox inbox{std::make_shared<calls::MixerInput>(), std::make_shared<Guarded<calls::LastHeard>>(),
                          keys_of(1),
                          [](const common::Uuid& user) { return "[test] " + user.to_string() + ": "; }};

  // What the mixer tick at `due` takes of `user`.
  std::optional<std::vector<std::int16_t>> tick(const common::Uuid& user, std::chrono::steady_clock::time_point due) {
    return inbox.mixer->with([&](auto& playouts) -> std::optional<std::vector<std::int16_t>> {
      const auto found = playouts.find(user);
      if (found == playouts.end()) return std::nullopt;
      return found->second.pull(due);
    });
  }
};

TEST_F(VoiceReceive, ReorderedPacketsOfAProtectedCallGiveOneFramePerTick) {
  constexpr std::size_t kFrames = 100;
  const auto packets = annas_packets(kFrames);
  // Each pair arrives the wrong way round, 10 ms after the later one was sent.
  const auto arrival = [](std::size_t pair) { return kStart + 40ms * static_cast<int>(pair) + 30ms; };
  std::size_t next = 0, frames = 0;
  for (std::size_t i = 0; i < kFrames; ++i) {
    const auto due = kStart + 20ms * static_cast<int>(i) + 15ms;
    for (; next < kFrames && arrival(next / 2) <= due; ++next) {
      calls::receive_voice(inbox, kAnna, packets[next ^ 1], arrival(next / 2));
    }
    if (auto frame = tick(kAnna, due)) {
      EXPECT_EQ(frame->size(), voice::FRAME_SAMPLES);
      ++frames;
    }
  }
  EXPECT_EQ(frames, kFrames - 2) << "every tick after the start delay of 40 ms";
  const auto counts = inbox.mixer->with([](auto& playouts) { return playouts.at(kAnna).counts(); });
  EXPECT_EQ(counts.concealed + counts.recovered, 0u);
}

TEST_F(VoiceReceive, WhatDoesNotOpenAsTheSendersIsNotHeardAndHearingEndsAfterThreeSeconds) {
  const auto packets = annas_packets(2);
  calls::receive_voice(inbox, kBoris, packets[0], kStart);  // Anna's frame passed off as Boris's
  calls::receive_voice(inbox, kAnna, calls::rtp_packet({111, 9, 0, 1}, {}), kStart);  // no payload
  calls::receive_voice(inbox, kAnna, common::Bytes{0x80, 0x6f}, kStart);  // no whole header
  EXPECT_TRUE(calls::recently_heard(*inbox.last_heard, kStart).empty());
  EXPECT_TRUE(inbox.mixer->with([](const auto& playouts) { return playouts.empty(); }));

  calls::receive_voice(inbox, kAnna, packets[1], kStart);
  EXPECT_EQ(calls::recently_heard(*inbox.last_heard, kStart + 3s - 1ns), std::vector<common::Uuid>{kAnna});
  EXPECT_TRUE(calls::recently_heard(*inbox.last_heard, kStart + 3s).empty());
}

}  // namespace
}  // namespace tirna::core::testing::calls_tests
