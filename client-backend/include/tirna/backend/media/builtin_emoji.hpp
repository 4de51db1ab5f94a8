#pragma once
// The six emoji drawn from pictures built into the program instead of from the font: ❤️ (with its
// variation selector), 👍, 😂, 😮, 😢 and 🙂. Each is a 72 × 72 PNG with a palette and a
// transparency chunk.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tirna/backend/media/image.hpp"
#include "tirna/common/bytes.hpp"

namespace tirna::backend {

inline constexpr std::uint32_t kBuiltinEmojiSide = 72;

// The keys, as exact UTF-8 texts.
inline constexpr std::array<std::string_view, 6> kBuiltinEmoji = {
    "\u2764\uFE0F", "\U0001F44D", "\U0001F602", "\U0001F62E", "\U0001F622", "\U0001F642"};

// The PNG of an emoji text compared byte for byte with the keys ("❤" without U+FE0F has none).
std::optional<common::ByteView> builtin_emoji_png(std::string_view emoji);

// Its 72 × 72 RGBA pixels, decoded anew on each call (the window keeps what it makes of them).
// A built-in picture that does not decode is a fault of the build: the program stops.
std::optional<DecodedImage> builtin_emoji_image(std::string_view emoji);

}  // namespace tirna::backend
