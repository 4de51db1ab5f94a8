#include "tirna/core/voice/webm_reader.hpp"

#include <bit>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "opus_head.hpp"
#include "tirna/common/message_error.hpp"

namespace tirna::core::voice {
namespace {

constexpr std::uint64_t kSegment = 0x18538067;
constexpr std::uint64_t kTracks = 0x1654AE6B;
constexpr std::uint64_t kCluster = 0x1F43B675;
constexpr std::uint64_t kBlockGroup = 0xA0;
constexpr std::uint64_t kTrackEntry = 0xAE;
constexpr std::uint64_t kCodecId = 0x86;
constexpr std::uint64_t kTrackNumber = 0xD7;
constexpr std::uint64_t kCodecPrivate = 0x63A2;
constexpr std::uint64_t kSimpleBlock = 0xA3;
constexpr std::uint64_t kBlock = 0xA1;
constexpr std::uint8_t kLacingBits = 0x06;

struct VarInt {
  std::size_t length;
  std::uint64_t value;  // for a size: without the marker bit
  bool all_ones;        // every value bit set: an unknown size
};

// An EBML variable-size integer at `at`; none when its first byte is 0 or it runs past the end.
std::optional<VarInt> read_varint(common::ByteView data, std::size_t at, bool keep_marker) {
  if (at >= data.size() || data[at] == 0) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(std::countl_zero(data[at])) + 1;
  if (length > data.size() - at) return std::nullopt;
  const std::uint8_t marker = static_cast<std::uint8_t>(0x80 >> (length - 1));
  std::uint64_t value = keep_marker ? data[at] : data[at] & (marker - 1);
  bool all_ones = (data[at] & (marker - 1)) == marker - 1;
  for (std::size_t i = 1; i < length; ++i) {
    value = value << 8 | data[at + i];
    all_ones = all_ones && data[at + i] == 0xFF;
  }
  return VarInt{length, value, all_ones};
}

std::uint64_t read_unsigned(common::ByteView payload) {
  std::uint64_t value = 0;
  for (const std::uint8_t b : payload) value = value << 8 | b;
  return value;
}

// "0x" and lower-case hexadecimal digits, as the unknown-size message names an element.
std::string id_text(std::uint64_t id) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, id, 16).ptr;
  return "0x" + std::string(digits, end);
}

bool is_container(std::uint64_t id) {
  return id == kSegment || id == kTracks || id == kCluster || id == kBlockGroup || id == kTrackEntry;
}

// The Opus frame of one block of the chosen track, or none for another track, a block without
// frame bytes or a laced block.
std::optional<common::ByteView> block_frame(common::ByteView block, std::uint64_t opus_track) {
  const auto track = read_varint(block, 0, false);
  if (!track || track->value != opus_track) return std::nullopt;
  const std::size_t header = track->length + 3;  // track number, 2 timestamp bytes, flags
  if (header >= block.size() || (block[header - 1] & kLacingBits) != 0) return std::nullopt;
  return block.subspan(header);
}

// The walk's state across elements.
struct Walk {
  std::optional<std::uint64_t> opus_track;
  std::string_view codec_id;
  std::optional<std::uint64_t> track_number;  // in the current TrackEntry
  OpusPackets found;

  void take(std::uint64_t id, common::ByteView payload) {
    switch (id) {
      case kCodecId:
        codec_id = common::as_text(payload);
        break;
      case kTrackNumber:
        track_number = read_unsigned(payload);
        break;
      case kCodecPrivate:
        if (const auto pre_skip = opus_head_pre_skip(payload)) found.pre_skip = *pre_skip;
        break;
      case kSimpleBlock:
      case kBlock:
        if (opus_track) {
          if (const auto frame = block_frame(payload, *opus_track)) found.frames.push_back(*frame);
        }
        break;
      default:
        break;
    }
    // The first A_OPUS track of the file wins.
    if (!opus_track && codec_id == "A_OPUS" && track_number) opus_track = track_number;
  }
};

}  // namespace

common::Result<OpusPackets> webm_opus_packets(common::ByteView file) {
  Walk walk;
  std::size_t at = 0;
  while (at < file.size()) {
    const auto id = read_varint(file, at, true);
    if (!id) break;
    at += id->length;
    const auto size = read_varint(file, at, false);
    if (!size) break;
    at += size->length;
    if (is_container(id->value)) {
      if (id->value == kTrackEntry) {
        walk.codec_id = {};
        walk.track_number.reset();
      }
      continue;
    }
    if (size->all_ones) {
      return common::fail(common::message_error("core-webm-opus-packets-1", {{"id", id_text(id->value)}}));
    }
    if (size->value > file.size() - at) break;
    walk.take(id->value, file.subspan(at, static_cast<std::size_t>(size->value)));
    at += static_cast<std::size_t>(size->value);
  }
  if (!walk.opus_track) return common::fail(common::message_error("core-webm-opus-packets-2"));
  return std::move(walk.found);
}

}  // namespace tirna::core::voice
