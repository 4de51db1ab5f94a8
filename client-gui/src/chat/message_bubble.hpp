#pragma once
// One message bubble: sender name, reply quote, body, reactions and the meta line, or the
// deletion notice, or the in-place editor; its menu on a secondary click.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "chat/bubble_action.hpp"
#include "profiles/palettes.hpp"
#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::gui {

struct ReplyQuoteInput {
  std::string author;
  std::string preview;
  std::int64_t message_id = 0;
};

struct BubbleInput {
  UiState* state = nullptr;
  const CommandSender* send = nullptr;
  Uuid conversation;
  std::string id;
  const Palette* palette = nullptr;
  bool own = false;
  float width = 0;
  platform::ui::Color fill;
  platform::ui::Corners corners;
  bool deleted = false;
  bool edited = false;
  bool pinned = false;
  platform::ui::Color meta_colour;
  platform::ui::Color text_colour;
  std::optional<std::pair<std::string, platform::ui::Color>> sender;  // the name drawn over the body
  std::string author;  // who wrote it, as a screen reader names the bubble
  std::optional<ReplyQuoteInput> quote;
  std::string_view text;
  const std::map<std::string, UuidSet>* reactions = nullptr;
  std::optional<std::string> time;
  std::string* editor = nullptr;  // the edit text while this message is edited in place
  Uuid own_id;
  std::int64_t message_id = 0;
  bool can_moderate = false;
  const link_preview::Preview* preview = nullptr;  // the card under the body
};

// "📌 ", "edited " (never for a deleted message) and the time, trailing blanks removed.
std::string bubble_meta_text(bool pinned, bool edited, bool deleted, const std::optional<std::string>& time);

// Draws the bubble; returns its rectangle and leaves at most one action in `action`.
platform::ui::Rect render_message_bubble(const BubbleInput& input, std::optional<BubbleAction>& action);

}  // namespace tirna::gui
