#pragma once
// A message text cut at the light markup users type (spoilers, strong, emphasis, code), and a
// text cut into ordinary pieces and ":name:" custom emoji. Both return views into their input.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tirna::gui {

enum class SegmentKind : std::uint8_t { Plain = 0, Spoiler = 1, Strong = 2, Emphasis = 3, Code = 4 };

struct MessageSegment {
  SegmentKind kind = SegmentKind::Plain;
  std::string_view text;  // without the markup characters
  friend bool operator==(const MessageSegment&, const MessageSegment&) = default;
};

// Pairs close on the line they open on and hold at least one byte; they do not nest. Text outside
// any pair, and an opening marker left unpaired, are plain segments (neighbours are not merged).
std::vector<MessageSegment> split_message_segments(std::string_view text);

enum class TextPieceKind : std::uint8_t { Text = 0, Emoji = 1 };

struct TextPiece {
  TextPieceKind kind = TextPieceKind::Text;
  std::string_view text;  // for an emoji, the name between the colons
  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

// Whether a shortcode's name is an emoji the caller knows.
using EmojiKnown = std::function<bool(std::string_view name)>;

// ":name:" where the name is 2 to 32 ASCII letters, digits or "_" and `known` accepts it.
std::vector<TextPiece> split_emoji_shortcodes(std::string_view text, const EmojiKnown& known);

}  // namespace tirna::gui
