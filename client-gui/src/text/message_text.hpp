#pragma once
// A message text as a layout job: markup segments, then ":name:" emoji inside each, then the
// mentions of each ordinary piece, every segment in the format of its kind.

#include <array>
#include <functional>
#include <string_view>

#include "text/segments.hpp"
#include "tirna/platform/ui/text.hpp"

namespace tirna::gui {

struct MessageTextLook {
  // One format per SegmentKind, by its value.
  std::array<platform::ui::TextFormat, 5> formats;
  platform::ui::Color mention;
  float emoji_size = 18;
};

// The texture of a custom emoji by name; a null id draws the shortcode as text.
using EmojiPicture = std::function<platform::ui::TextureId(std::string_view name)>;

void append_message_text(platform::ui::TextJob& job, std::string_view text, const MessageTextLook& look,
                         const EmojiKnown& known, const EmojiPicture& picture);

}  // namespace tirna::gui
