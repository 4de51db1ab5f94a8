#pragma once
// The playback queue: 48 kHz mono 16-bit frames from the call's mixer (or a voice-note player)
// to the output device callback, which takes from it without waiting or allocating. It holds at
// most 200 ms: when more arrives, the oldest audio is dropped and counted, so a mixer that runs
// ahead of the device (clocks drifting apart) cannot grow the delay without bound.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "tirna/common/bytes.hpp"

namespace tirna::core::audio {

inline constexpr std::size_t PLAYBACK_QUEUE_SAMPLES = 9600;  // 200 ms at 48 kHz

namespace detail {
struct PlaybackQueueState;
}

// The sending side; copies share the queue. Used from any thread but the device's.
class PlaybackSender {
 public:
  // Queues one frame of little-endian samples (an odd trailing byte is ignored). False, with
  // the frame dropped, once the receiving side is gone.
  bool send(common::ByteView frame) const;
  bool closed() const noexcept;

 private:
  friend std::pair<PlaybackSender, class PlaybackReceiver> make_playback_queue();
  explicit PlaybackSender(std::shared_ptr<detail::PlaybackQueueState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::PlaybackQueueState> state_;
};

// The receiving side, held by the playback stream; dropping it closes the queue.
class PlaybackReceiver {
 public:
  PlaybackReceiver(PlaybackReceiver&&) noexcept = default;
  PlaybackReceiver& operator=(PlaybackReceiver&&) noexcept;
  ~PlaybackReceiver();

  // Up to out.size() of the oldest queued samples; gives the count taken. One thread only.
  std::size_t take(std::span<std::int16_t> out) noexcept;
  // Drops everything queued.
  void discard() noexcept;
  // Samples dropped so far to keep the queue within its bound.
  std::size_t dropped() const noexcept;

 private:
  friend std::pair<PlaybackSender, PlaybackReceiver> make_playback_queue();
  explicit PlaybackReceiver(std::shared_ptr<detail::PlaybackQueueState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::PlaybackQueueState> state_;
};

std::pair<PlaybackSender, PlaybackReceiver> make_playback_queue();

}  // namespace tirna::core::audio
