#pragma once
// Plays one voice note: the speaker stream on the playback queue, and a feeder thread that hands
// the note's 20 ms blocks to the queue a little ahead of the speaker (the queue holds only
// 200 ms, so the whole note cannot be put on it at once). Dropping the player stops the sound.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/core/audio/audio_threads.hpp"
#include "tirna/core/audio/playback_queue.hpp"

namespace tirna::gui {

using VoiceBlocks = std::vector<std::vector<std::int16_t>>;

// How far ahead of the speaker the feeder keeps the queue.
inline constexpr std::chrono::milliseconds kVoiceFeedLead{100};

// Block k goes out kVoiceFeedLead before its time, k × 20 ms after `start`. `wait_until` waits
// for that instant and says whether the player was stopped meanwhile; the feed then ends.
void feed_voice_blocks(const VoiceBlocks& blocks, const core::audio::PlaybackSender& queue,
                       std::chrono::steady_clock::time_point start,
                       const std::function<bool(std::chrono::steady_clock::time_point)>& wait_until);

class VoicePlayer {
 public:
  // Opens the speaker (or, with the test tone, the thread that drops what is queued) and starts
  // the feed.
  static common::Result<std::unique_ptr<VoicePlayer>> start(VoiceBlocks blocks);
  VoicePlayer(const VoicePlayer&) = delete;
  VoicePlayer& operator=(const VoicePlayer&) = delete;
  ~VoicePlayer();

 private:
  explicit VoicePlayer(core::audio::AudioHandle speaker) : speaker_(std::move(speaker)) {}
  bool wait_until(std::chrono::steady_clock::time_point when);

  core::audio::AudioHandle speaker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread feeder_;
};

}  // namespace tirna::gui
