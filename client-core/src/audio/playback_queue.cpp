#include "tirna/core/audio/playback_queue.hpp"

#include <algorithm>

namespace tirna::core::audio {
namespace detail {

// The receiver owns `read`; senders own `write` under `senders`. A sender that would pass the
// bound moves `drop_before` instead of `read`, and the receiver skips up to it when it next
// takes, so neither side waits for the other. The slots hold more than the bound, so what
// senders write while the receiver reads lands beyond what it reads.
struct PlaybackQueueState {
  static constexpr std::size_t kSlots = 16384;

  std::unique_ptr<std::atomic<std::int16_t>[]> slots = std::make_unique<std::atomic<std::int16_t>[]>(kSlots);
  std::mutex senders;
  std::atomic<std::size_t> write{0};
  std::atomic<std::size_t> drop_before{0};
  std::atomic<std::size_t> read{0};
  std::atomic<std::size_t> dropped{0};
  std::atomic<bool> closed{false};
};

}  // namespace detail

bool PlaybackSender::send(common::ByteView frame) const {
  auto& state = *state_;
  if (state.closed.load(std::memory_order_acquire)) return false;
  std::size_t count = frame.size() / 2;
  std::size_t first = 0;
  if (count > PLAYBACK_QUEUE_SAMPLES) {
    first = count - PLAYBACK_QUEUE_SAMPLES;
    state.dropped.fetch_add(first, std::memory_order_relaxed);
    count = PLAYBACK_QUEUE_SAMPLES;
  }
  std::lock_guard lock(state.senders);
  const std::size_t write = state.write.load(std::memory_order_relaxed);
  const std::size_t oldest = std::max(state.read.load(std::memory_order_acquire),
                                      state.drop_before.load(std::memory_order_relaxed));
  if (write + count - oldest > PLAYBACK_QUEUE_SAMPLES) {
    state.drop_before.store(write + count - PLAYBACK_QUEUE_SAMPLES, std::memory_order_relaxed);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 2 * (first + i);
    const auto value = static_cast<std::int16_t>(frame[at] | (frame[at + 1] << 8));
    state.slots[(write + i) % detail::PlaybackQueueState::kSlots].store(value, std::memory_order_relaxed);
  }
  state.write.store(write + count, std::memory_order_release);
  return true;
}

bool PlaybackSender::closed() const noexcept { return state_->closed.load(std::memory_order_acquire); }

PlaybackReceiver& PlaybackReceiver::operator=(PlaybackReceiver&& other) noexcept {
  if (this != &other) {
    PlaybackReceiver dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

PlaybackReceiver::~PlaybackReceiver() {
  if (state_) state_->closed.store(true, std::memory_order_release);
}

std::size_t PlaybackReceiver::take(std::span<std::int16_t> out) noexcept {
  auto& state = *state_;
  const std::size_t write = state.write.load(std::memory_order_acquire);
  // A bound moved after `write` was read may lie beyond it; what lies beyond is not read now.
  const std::size_t drop_before = std::min(state.drop_before.load(std::memory_order_relaxed), write);
  std::size_t read = state.read.load(std::memory_order_relaxed);
  if (read < drop_before) {
    state.dropped.fetch_add(drop_before - read, std::memory_order_relaxed);
    read = drop_before;
  }
  const std::size_t count = std::min(out.size(), write - read);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = state.slots[(read + i) % detail::PlaybackQueueState::kSlots].load(std::memory_order_relaxed);
  }
  state.read.store(read + count, std::memory_order_release);
  return count;
}

void PlaybackReceiver::discard() noexcept {
  state_->read.store(state_->write.load(std::memory_order_acquire), std::memory_order_release);
}

std::size_t PlaybackReceiver::dropped() const noexcept { return state_->dropped.load(std::memory_order_relaxed); }

std::pair<PlaybackSender, PlaybackReceiver> make_playback_queue() {
  auto state = std::make_shared<detail::PlaybackQueueState>();
  return {PlaybackSender(state), PlaybackReceiver(state)};
}

}  // namespace tirna::core::audio
