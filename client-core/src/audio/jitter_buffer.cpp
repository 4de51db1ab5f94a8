#include "tirna/core/audio/jitter_buffer.hpp"

#include <algorithm>
#include <cstdlib>

#include "tirna/core/voice/opus_codec.hpp"

namespace tirna::core::audio {
namespace {

using Millis = JitterBuffer::Millis;

constexpr std::int64_t kFrameTicks = voice::FRAME_SAMPLES;  // RTP timestamp units of one frame
// The spread is measured over the last 5 s of packets, from the first second on.
constexpr std::size_t kWindow = 250;
constexpr std::size_t kWarm = 50;
// Above the measured spread, for the jitter the window has not seen yet.
constexpr Millis kMargin{5};
// A jump in numbering this far from the stream is a sender that started over.
constexpr std::int64_t kRestartFrames = 250;
// Nothing for this long: the participant stopped sending, and the next packet starts afresh.
constexpr auto kIdleAfter = std::chrono::seconds(1);

std::int64_t floor_div(std::int64_t value, std::int64_t by) {
  return value >= 0 ? value / by : -((-value + by - 1) / by);
}

}  // namespace

std::int64_t JitterBuffer::unwrap(std::uint32_t timestamp) const {
  return highest_timestamp_ + static_cast<std::int32_t>(timestamp - static_cast<std::uint32_t>(highest_timestamp_));
}

std::int64_t JitterBuffer::unwrap_sequence(std::uint16_t sequence) const {
  return highest_sequence_ + static_cast<std::int16_t>(sequence - static_cast<std::uint16_t>(highest_sequence_));
}

void JitterBuffer::anchor(const VoicePacket& packet, Clock::time_point arrival) {
  anchored_ = true;
  first_timestamp_ = highest_timestamp_ = packet.timestamp;
  highest_sequence_ = packet.sequence;
  origin_ = arrival;
  offsets_.clear();
  target_ = kStartDelay;
  held_.clear();
  playing_ = false;
  waited_ = 0;
}

void JitterBuffer::push(VoicePacket packet, Clock::time_point arrival) {
  // After a pause the sender's numbers may go on where they stopped: its times are read anew.
  if (!anchored_ || (last_arrival_ && arrival - *last_arrival_ > kIdleAfter)) anchor(packet, arrival);
  std::int64_t timestamp = unwrap(packet.timestamp);
  const std::int64_t sequence = unwrap_sequence(packet.sequence);
  if (std::abs(timestamp - highest_timestamp_) > kRestartFrames * kFrameTicks ||
      std::abs(sequence - highest_sequence_) > kRestartFrames) {
    anchor(packet, arrival);
    timestamp = first_timestamp_;
  }
  highest_timestamp_ = std::max(highest_timestamp_, timestamp);
  highest_sequence_ = std::max(highest_sequence_, unwrap_sequence(packet.sequence));
  last_arrival_ = arrival;

  const std::int64_t frame = floor_div(timestamp - first_timestamp_, kFrameTicks);
  offsets_.push_back(Millis(arrival - origin_).count() - kFrame.count() * static_cast<double>(frame));
  if (offsets_.size() > kWindow) offsets_.pop_front();
  measure_target();
  if (playing_ && frame < next_frame_) {
    ++late_;
    return;
  }
  held_.emplace(frame, std::move(packet.payload));  // a repeated packet changes nothing
}

// The spread that covers all but the latest 5 % of the arrivals: a rare straggler is waited for
// (or dropped) instead of setting the delay of every frame.
void JitterBuffer::measure_target() {
  if (offsets_.size() < kWarm) {
    target_ = kStartDelay;
    return;
  }
  spread_.assign(offsets_.begin(), offsets_.end());
  const auto covered = spread_.begin() + static_cast<std::ptrdiff_t>(spread_.size() * 95 / 100);
  std::nth_element(spread_.begin(), covered, spread_.end());
  const double earliest = *std::min_element(spread_.begin(), covered);
  target_ = std::min(Millis(*covered - earliest) + kMargin, kMaxDelay);
}

Millis JitterBuffer::delay_of(std::int64_t frame, Clock::time_point now) const {
  const double earliest = *std::min_element(offsets_.begin(), offsets_.end());
  return Millis(now - origin_) - kFrame * static_cast<double>(frame) - Millis(earliest);
}

JitterBuffer::Step JitterBuffer::next(Clock::time_point now) {
  if (!anchored_) return Rest{};
  if (last_arrival_ && now - *last_arrival_ > kIdleAfter) {
    held_.clear();
    playing_ = false;
    return Rest{};
  }
  return playing_ ? play_next(now) : start_if_due(now);
}

// The first frame plays once it has waited the target delay; frames that have waited longer
// than the longest delay are passed over.
JitterBuffer::Step JitterBuffer::start_if_due(Clock::time_point now) {
  while (held_.size() > 1 && delay_of(held_.begin()->first, now) > kMaxDelay) held_.erase(held_.begin());
  if (held_.empty() || delay_of(held_.begin()->first, now) < target_delay()) return Rest{};
  playing_ = true;
  next_frame_ = held_.begin()->first;
  waited_ = 0;
  return play_next(now);
}

JitterBuffer::Step JitterBuffer::play_next(Clock::time_point now) {
  if (held_.empty()) {
    // Perhaps only late: wait a frame longer, as long as that stays within the longest delay.
    // Once it cannot be waited for any longer, the frame is given up as lost: the oldest
    // concealment stands in for it, this one becomes the wait.
    if (delay_of(next_frame_, now) + kFrame <= kMaxDelay) {
      ++waited_;
    } else {
      ++next_frame_;
    }
    return Conceal{};
  }
  auto head = held_.begin();
  if (head->first > next_frame_) {
    // The frames waited for are lost: the concealments played meanwhile took their places. Waits
    // beyond them were extra delay.
    next_frame_ += std::min<std::int64_t>(waited_, head->first - next_frame_);
  }
  waited_ = 0;
  if (head->first == next_frame_) {
    Play play{std::move(head->second)};
    held_.erase(head);
    ++next_frame_;
    play.surplus = delay_of(next_frame_ - 1, now) >= target_delay() + kFrame && held_.contains(next_frame_);
    return play;
  }
  // Lost; the packet after it may carry it.
  const bool carried = head->first == next_frame_ + 1;
  ++next_frame_;
  if (carried) return Recover{head->second};
  return Conceal{};
}

}  // namespace tirna::core::audio
