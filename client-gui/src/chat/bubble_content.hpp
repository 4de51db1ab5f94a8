#pragma once
// The body of one message inside its bubble: the forwarded mark, then a picture, a sticker, a
// file, or the text with its markup, mentions, spoilers and the server's custom emoji. Asks the
// backend only for a custom emoji's or sticker's picture, once per id; everything else the user
// does comes back as one action.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chat/bubble_action.hpp"

namespace tirna::gui {

struct BubbleContentInput {
  std::string_view id;  // the bubble's
  Uuid conversation;
  std::int64_t message_id = 0;
  std::string_view text;
  bool own = false;
  platform::ui::Color text_colour;
  float max_width = 0;
};

// The key under which an uncovered spoiler is remembered: the bubble, the segment and the text,
// so an edited text starts covered again and no two messages share a key.
std::string spoiler_key(std::string_view bubble_id, std::size_t segment, std::string_view text);

// The width the body would take, at most max_width.
float bubble_content_width(UiState& state, const BubbleContentInput& input, const CommandSender& send);

std::optional<BubbleAction> render_bubble_content(UiState& state, const BubbleContentInput& input,
                                                  const CommandSender& send);

}  // namespace tirna::gui
