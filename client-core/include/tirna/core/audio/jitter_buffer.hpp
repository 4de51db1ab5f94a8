#pragma once
// One participant's received voice packets between the network and the mixer tick, handed out
// one 20 ms frame per tick in the order of their RTP timestamps, late enough that the packets of
// a jittery path are there when their frame is due. The delay it keeps follows the spread of the
// packets' arrival times (measured from each frame's earliest possible arrival, the latest 5 %
// left out): 40 ms until a second of packets has been seen, never more than 120 ms. A packet that comes after its frame's
// turn is dropped. When nothing is there, the buffer waits a frame longer (the tick conceals);
// once its packet turns out lost, that concealment stood in for it. The delay it gathers so is
// given back by dropping silent frames (voice_playout.hpp decides what is silent), never speech.
// The buffer never decodes; it says what each tick plays.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "tirna/common/bytes.hpp"

namespace tirna::core::audio {

// A received voice packet: its RTP numbering and its Opus payload (opened, in a protected call).
struct VoicePacket {
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  common::Bytes payload;
};

class JitterBuffer {
 public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::duration<double, std::milli>;

  static constexpr Millis kFrame{20};
  static constexpr Millis kStartDelay{40};
  static constexpr Millis kMaxDelay{120};

  // The frame's own packet. `surplus`: the buffer holds a frame more delay than it needs and the
  // next frame's packet is here, so this frame may be dropped instead of played if it is silence.
  struct Play {
    common::Bytes packet;
    bool surplus = false;
  };
  // The frame's packet is lost; the next frame's packet is here and carries it (in-band FEC).
  struct Recover {
    common::Bytes next_packet;
  };
  // The frame's packet is lost, or not here yet.
  struct Conceal {};
  // Nothing to play: not started yet, or nothing has come for a second.
  struct Rest {};
  using Step = std::variant<Play, Recover, Conceal, Rest>;

  void push(VoicePacket packet, Clock::time_point arrival);
  // What the tick at `now` plays. Called once per tick, and once more by a tick that drops a
  // silent surplus frame.
  Step next(Clock::time_point now);

  // The delay the buffer keeps, as it stands.
  Millis target_delay() const noexcept { return target_; }
  // Packets dropped because their frame had been played or concealed already.
  std::uint64_t late() const noexcept { return late_; }

 private:
  // The first packet of a stream (or of a stream the sender started anew) sets the reference
  // its numbers and times are read against.
  void anchor(const VoicePacket& packet, Clock::time_point arrival);
  std::int64_t unwrap(std::uint32_t timestamp) const;
  std::int64_t unwrap_sequence(std::uint16_t sequence) const;
  // How long after its earliest possible arrival `frame` plays at `now`.
  Millis delay_of(std::int64_t frame, Clock::time_point now) const;
  void measure_target();
  Step start_if_due(Clock::time_point now);
  Step play_next(Clock::time_point now);

  bool anchored_ = false;
  std::int64_t first_timestamp_ = 0;    // extended
  std::int64_t highest_timestamp_ = 0;  // extended
  std::int64_t highest_sequence_ = 0;   // extended
  Clock::time_point origin_{};
  // Arrival minus the frame's place in the stream, in ms from `origin_`, of the latest packets.
  std::deque<double> offsets_;
  std::vector<double> spread_;  // scratch of measure_target
  Millis target_ = kStartDelay;
  std::optional<Clock::time_point> last_arrival_;

  std::map<std::int64_t, common::Bytes> held_;  // by frame (timestamp / 960 from the first)
  bool playing_ = false;
  std::int64_t next_frame_ = 0;  // the frame the next tick plays
  int waited_ = 0;               // ticks concealed for next_frame_ while waiting for its packet
  std::uint64_t late_ = 0;
};

}  // namespace tirna::core::audio
