/*
 * Feeds a note's blocks to the playback queue from a thread that the player owns.
 * VoicePlayer::start opens the speaker and launches the feeder, which sleeps in wait_until between
 * blocks; the destructor sets stopped_, wakes the feeder and joins it.
 */
#include "chat/voice_player.hpp"

#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::gui {

namespace {

common::Bytes block_bytes(const std::vector<std::int16_t>& block) {
  common::Bytes bytes;
  bytes.reserve(block.size() * 2);
  for (const std::int16_t sample : block) {
    // Made unsigned so the shift gives the plain high byte: -2 is 0xFFFE and goes out as FE FF.
    const auto value = static_cast<std::uint16_t>(sample);
    bytes.push_back(std::uint8_t(value & 0xFF));
    bytes.push_back(std::uint8_t(value >> 8));
  }
  return bytes;
}

}  // namespace

void feed_voice_blocks(const VoiceBlocks& blocks, const core::audio::PlaybackSender& queue,
                       std::chrono::steady_clock::time_point start,
                       const std::function<bool(std::chrono::steady_clock::time_point)>& wait_until) {
  constexpr std::chrono::milliseconds kBlock{1000 * core::voice::FRAME_SAMPLES / core::voice::SAMPLE_RATE};
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    // Each time is counted from the start, so delays do not add up. Blocks 0 to 5 are due at once;
    // block 6 waits until 20 ms.
    if (wait_until(start + kBlock * std::int64_t(k) - kVoiceFeedLead)) return;
    if (!queue.send(block_bytes(blocks[k]))) return;
  }
}

common::Result<std::unique_ptr<VoicePlayer>> VoicePlayer::start(VoiceBlocks blocks) {
  auto [sender, receiver] = core::audio::make_playback_queue();
  auto speaker = core::audio::start_playback(std::move(receiver));
  if (!speaker) return std::unexpected(std::move(speaker.error()));
  std::unique_ptr<VoicePlayer> player(new VoicePlayer(std::move(*speaker)));
  // Started only once the player is complete, as the thread uses its mutex and flag through p.
  player->feeder_ = std::thread([p = player.get(), blocks = std::move(blocks), queue = sender] {
    feed_voice_blocks(blocks, queue, std::chrono::steady_clock::now(), [p](auto when) { return p->wait_until(when); });
  });
  return player;
}

bool VoicePlayer::wait_until(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(mutex_);
  return wake_.wait_until(lock, when, [this] { return stopped_; });
}

VoicePlayer::~VoicePlayer() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  // Joined before the members the thread uses are destroyed.
  feeder_.join();
}

}  // namespace tirna::gui
