/*
 * Splits VP8 frames into RTP packets and joins received packets into frames again. The packetizer
 * carries sequence number and timestamp over from one frame to the next. The builder keeps pieces
 * under unwrapped sequence numbers and, after a push, takes complete frames from next_ onwards.
 * When a frame has waited too long it skips to a later frame start and marks the next frame as
 * following a loss.
 */
#include "tirna/core/video/vp8_rtp.hpp"

#include <algorithm>

namespace tirna::core::video {
namespace {

constexpr std::size_t kRtpHeader = 12;
constexpr std::uint8_t kStartOfPartition = 0x10;

struct Descriptor {
  bool frame_start;
  std::size_t size;
};

// The payload descriptor in front of the VP8 bytes; a frame starts where S is set in partition 0.
std::optional<Descriptor> read_descriptor(common::ByteView payload) {
  if (payload.empty()) return std::nullopt;
  const std::uint8_t first = payload[0];
  std::size_t size = 1;
  if (first & 0x80) {
    if (payload.size() < 2) return std::nullopt;
    const std::uint8_t extension = payload[1];
    size = 2;
    if (extension & 0x80) {  // picture id, 7 or 15 bits
      if (payload.size() <= size) return std::nullopt;
      size += (payload[size] & 0x80) ? 2 : 1;
    }
    if (extension & 0x40) ++size;  // TL0PICIDX
    if (extension & 0x30) ++size;  // TID / KEYIDX
  }
  // The optional bytes above are counted without being read, so this check covers them. The
  // longest descriptor is 1 + 1 + 2 + 1 + 1 = 6 bytes.
  if (size > payload.size()) return std::nullopt;
  return Descriptor{(first & kStartOfPartition) != 0 && (first & 0x07) == 0, size};
}

}  // namespace

Vp8Packetizer::Vp8Packetizer(std::uint8_t payload_type, std::uint32_t ssrc, std::uint16_t first_sequence,
                             std::uint32_t first_timestamp) {
  header_.payload_type = payload_type;
  header_.ssrc = ssrc;
  header_.sequence = first_sequence;
  header_.timestamp = first_timestamp;
}

std::vector<common::Bytes> Vp8Packetizer::packetize(common::ByteView frame, std::chrono::milliseconds duration) {
  constexpr std::size_t chunk = kMaxRtpPacket - kRtpHeader - 1;
  std::vector<common::Bytes> packets;
  // An empty frame still gives one packet, holding just the descriptor and with the marker set. A
  // frame of 2·chunk + 1 bytes gives three, the last with a single byte.
  for (std::size_t offset = 0; offset < frame.size() || packets.empty(); offset += chunk) {
    const std::size_t size = std::min(chunk, frame.size() - std::min(offset, frame.size()));
    common::Bytes payload;
    payload.reserve(size + 1);
    payload.push_back(offset == 0 ? kStartOfPartition : 0);
    payload.insert(payload.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset),
                   frame.begin() + static_cast<std::ptrdiff_t>(offset + size));
    RtpHeader header = header_;
    header.marker = offset + chunk >= frame.size();
    packets.push_back(write_rtp(header, payload));
    ++header_.sequence;
  }
  // Moves on after the whole frame, because its packets must share one timestamp for the receiver
  // to join them. At a clock rate of 90000, 40 ms adds 3600.
  header_.timestamp += static_cast<std::uint32_t>(duration.count() * (kVideoClockRate / 1000));
  return packets;
}

// Extends the 16-bit number to 64 bits by the shorter way round from the highest seen: after
// 65535, a 2 is 3 steps ahead and 65534 is one behind. Starting at 2^32 leaves room for numbers
// below the first.
std::int64_t Vp8SampleBuilder::unwrap(std::uint16_t sequence) {
  if (!highest_) return std::int64_t{1} << 32 | sequence;
  const auto step =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - static_cast<std::uint16_t>(*highest_)));
  return *highest_ + step;
}

std::vector<AssembledFrame> Vp8SampleBuilder::push(const RtpPacket& packet) {
  std::vector<AssembledFrame> frames;
  const auto descriptor = read_descriptor(packet.payload);
  if (!descriptor) return frames;
  const std::int64_t at = unwrap(packet.header.sequence);
  if (!highest_) next_ = at;
  // Drops duplicates and pieces that next_ has already passed. The first packet sets next_, so one
  // sent before it but arriving later is dropped as well.
  if (at < next_ || pieces_.contains(at)) return frames;
  if (!highest_ || at > *highest_) {
    highest_ = at;
    newest_timestamp_ = packet.header.timestamp;
  }
  const auto payload = packet.payload.subspan(descriptor->size);
  pieces_.emplace(at, Piece{packet.header.timestamp, packet.header.marker, descriptor->frame_start,
                            common::Bytes(payload.begin(), payload.end())});
  for (;;) {
    // One piece can close a gap and release several frames. The loop ends because a taken frame
    // and a skip both move next_ forward.
    if (auto frame = take_frame()) {
      frames.push_back(std::move(*frame));
    } else if (!pieces_.empty() && waited_too_long()) {
      skip_to_next_frame();
    } else {
      return frames;
    }
  }
}

std::optional<AssembledFrame> Vp8SampleBuilder::take_frame() {
  auto first = pieces_.find(next_);
  // A piece that starts no frame belongs to one whose start came before next_ and is gone.
  while (first != pieces_.end() && first->first == next_ && !first->second.frame_start) {
    first = pieces_.erase(first);
    ++next_;
    lost_ = true;
  }
  if (first == pieces_.end() || first->first != next_) return std::nullopt;
  // Walks from the start to the marker, and a missing number or a new timestamp means the frame is
  // not complete yet. Pieces 100 to 102 with the marker on 102 give a frame and next_ 103; without
  // 101 nothing is taken.
  std::int64_t end = next_;
  for (auto it = first;; ++it, ++end) {
    if (it == pieces_.end() || it->first != end || it->second.timestamp != first->second.timestamp) return std::nullopt;
    if (it->second.marker) break;
  }
  AssembledFrame frame{{}, first->second.timestamp, lost_};
  for (std::int64_t i = next_; i <= end; ++i) {
    auto node = pieces_.extract(i);
    frame.bytes.insert(frame.bytes.end(), node.mapped().payload.begin(), node.mapped().payload.end());
  }
  next_ = end + 1;
  lost_ = false;
  return frame;
}

bool Vp8SampleBuilder::waited_too_long() const {
  // With next_ 100 and highest_ 104 the span is 5 numbers, so 4 stored pieces mean one is missing.
  // For in-order input a gap ends the wait at once.
  const bool gap = static_cast<std::int64_t>(pieces_.size()) < *highest_ - next_ + 1;
  if (in_order_ && gap) return true;
  const auto& oldest = pieces_.begin()->second;
  // The signed difference stays right when the 32-bit timestamp wraps.
  const auto delay = static_cast<std::int32_t>(newest_timestamp_ - oldest.timestamp);
  return *highest_ - next_ >= static_cast<std::int64_t>(kMaxLate) || delay > static_cast<std::int32_t>(kMaxDelay);
}

void Vp8SampleBuilder::skip_to_next_frame() {
  lost_ = true;
  // The search begins after next_, since the frame there is the one being given up. With no later
  // start, all stored pieces go and next_ lands just past the highest number.
  auto start = std::find_if(pieces_.upper_bound(next_), pieces_.end(),
                            [](const auto& entry) { return entry.second.frame_start; });
  next_ = start == pieces_.end() ? *highest_ + 1 : start->first;
  pieces_.erase(pieces_.begin(), start);
}

}  // namespace tirna::core::video
