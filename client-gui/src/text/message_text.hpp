#pragma once
// A message text as a layout job: markup segments, then ":name:" emoji inside each, then the
// mentions of each ordinary piece, every segment in the format of its kind. Code is taken as
// written: neither emoji nor mentions inside it.

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "text/segments.hpp"
#include "tirna/platform/ui/text.hpp"

namespace tirna::gui {

struct MessageTextLook {
  // One format per SegmentKind, by its value; the spoiler's is the look of its cover.
  std::array<platform::ui::TextFormat, 5> formats;
  platform::ui::Color mention;
  float emoji_size = 18;
};

// The texture of a custom emoji by name; a null id draws the shortcode as text.
using EmojiPicture = std::function<platform::ui::TextureId(std::string_view name)>;
// Whether the spoiler that is segment `segment` of the text was uncovered.
using SpoilerRevealed = std::function<bool(std::size_t segment)>;

// A covered spoiler in the job: its section, and which segment of the text it hides.
struct SpoilerCover {
  std::size_t section = 0;
  std::size_t segment = 0;
  friend bool operator==(const SpoilerCover&, const SpoilerCover&) = default;
};

// The number of "▒" covering a spoiler of `text`: one per character, at least three, so the
// cover does not tell a short word's length.
std::size_t spoiler_cover_length(std::string_view text);

// Appends the text; an uncovered spoiler reads as plain text, a covered one as its cover.
// Returns the covers, in order.
std::vector<SpoilerCover> append_message_text(
    platform::ui::TextJob& job, std::string_view text, const MessageTextLook& look, const EmojiKnown& known,
    const EmojiPicture& picture, const SpoilerRevealed& revealed = [](std::size_t) { return false; });

}  // namespace tirna::gui
