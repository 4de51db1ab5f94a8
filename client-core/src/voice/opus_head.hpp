#pragma once
// The Ogg Opus identification header as both note readers meet it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "tirna/common/bytes.hpp"

namespace tirna::core::voice {

inline bool begins_with(common::ByteView bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && common::as_text(bytes.first(prefix.size())) == prefix;
}

// The little-endian pre-skip at offset 10 of an OpusHead; none for anything shorter or else.
inline std::optional<std::uint16_t> opus_head_pre_skip(common::ByteView head) {
  if (head.size() < 12 || !begins_with(head, "OpusHead")) return std::nullopt;
  return static_cast<std::uint16_t>(head[10] | head[11] << 8);
}

}  // namespace tirna::core::voice
