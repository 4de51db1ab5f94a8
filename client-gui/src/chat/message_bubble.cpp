/*
 * Measures and draws one message bubble and reports what the user asked of it. The column is
 * measured first from the pieces that will show, and the body, card, reactions and right-aligned
 * meta line are then laid out in that one width. Clicks in the bubble or its menu are written to
 * the caller's single optional action, so a later write in the same frame replaces an earlier one.
 * The caller carries the action out.
 */
#include "chat/message_bubble.hpp"

#include <algorithm>
#include <cmath>

#include "bubbles/link_preview_card.hpp"
#include "bubbles/reaction_bar.hpp"
#include "bubbles/reply_quote.hpp"
#include "chat/bubble_content.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/popup_menu.hpp"
#include "widgets/emoji_chip.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/text.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;

// Text that is not a plain message (a file, a sticker, a forward) shows as its one-line summary
// until its own body is drawn.
bool is_payload(std::string_view text) { return !text.empty() && text.front() == '{'; }

constexpr ui::Color kDeleteRed = ui::rgb(0xE0616A);

// Measuring and drawing the body share these inputs so that both see the same message; only the
// column differs, the upper limit while measuring and the final width while drawing.
BubbleContentInput content_input(const BubbleInput& input, float column) {
  return {input.id, input.conversation, input.message_id, input.text, input.own, input.text_colour, column};
}

// The column as wide as the widest piece, at most the bubble's width less its margins.
float column_width(const BubbleInput& input, const std::string& meta) {
  const ui::Painter painter = ui::Painter::window();
  const ui::StyleRecord& style = ui::style();
  // The 20 is the two side margins of 10 that render_message_bubble gives the frame; the two must
  // change together. A 560 wide bubble leaves 540 for the column.
  const float limit = input.width - 20;
  const float body_size = style.text_size(ui::TextStyle::Body);
  // The editor takes all the room there is, so nothing needs measuring for it.
  if (input.editor) return limit;
  float widest = painter.text_size(meta, style.text_size(ui::TextStyle::Small)).x;
  if (input.deleted)
    return std::min(limit, std::max(widest, painter.text_size(i18n::tr("gui-app-render-message-bubble-1"), body_size).x));
  widest = std::max(widest, bubble_content_width(*input.state, content_input(input, limit), *input.send));
  if (input.sender) widest = std::max(widest, painter.text_size(input.sender->first, body_size, ui::Face::Bold).x);
  // A quote needs 24 points beyond the wider of its two lines: an author of 80 and an excerpt of
  // 150 ask for 174.
  if (input.quote)
    widest = std::max(widest, 24 + std::max(painter.text_size(input.quote->author, body_size, ui::Face::Bold).x,
                                            painter.text_size(quote_excerpt(input.quote->preview), body_size).x));
  widest = std::max(widest, reaction_bar_width(input.state->builtin_emoji_textures, input.reactions, input.own_id));
  // Rounding up and adding a point keeps the column from being a fraction narrower than the text
  // it was measured for: 141.2 becomes 143, unless the limit is smaller.
  return std::min(limit, std::ceil(widest) + 1);
}

// Sets the line against the column's right edge by putting blank space before it; an empty text
// takes no row at all.
void render_meta(const std::string& meta, ui::Color colour, float column) {
  if (meta.empty()) return;
  ui::TextLook look;
  look.style = ui::TextStyle::Small;
  look.color = colour;
  look.wrap = false;
  ui::horizontal([&] {
    const float width = ui::Painter::window().text_size(meta, ui::style().text_size(ui::TextStyle::Small)).x;
    // The row adds its item spacing after the space, so that is taken off too: a column of 200, a
    // text of 60 and a spacing of 8 leave 132. A text wider than the column starts at the left
    // edge.
    ui::space(std::max(0.0f, std::round((column - width - ui::style().item_spacing.x) * 32) / 32));
    ui::label(meta, look);
  });
}

// The reactions map an emoji to the ids of those who gave it, and a null map means nobody reacted.
// The key is copied because this map's find takes a std::string, not a view.
bool given_by_user(const BubbleInput& input, std::string_view emoji) {
  if (!input.reactions) return false;
  const auto found = input.reactions->find(std::string(emoji));
  return found != input.reactions->end() && found->second.contains(input.own_id);
}

void quick_reaction_row(const BubbleInput& input, std::optional<BubbleAction>& action) {
  ui::horizontal([&] {
    for (std::string_view emoji : QUICK_REACTIONS) {
      EmojiChipLook look;
      look.selected = given_by_user(input, emoji);
      // The bubble's id and the emoji together keep this chip apart from the row's other chips and
      // from those of other bubbles.
      const std::string id = input.id + "-quick-" + std::string(emoji);
      if (emoji_chip(input.state->builtin_emoji_textures, id, emoji, std::nullopt, look).clicked) {
        // A selected chip and an unselected one send the same React; whether that adds or
        // withdraws the reaction is left to whoever applies it.
        action = BubbleAction{BubbleAction::React{std::string(emoji)}};
        ui::close_popup();
      }
    }
  });
}

// Calling menu_item both draws an entry and tells of its click, so it stands last in each
// condition: the tests before it decide whether the entry appears.
void render_menu(const BubbleInput& input, std::optional<BubbleAction>& action) {
  quick_reaction_row(input, action);
  ui::separator();
  const bool payload = is_payload(input.text);
  if (ui::menu_item(i18n::tr("gui-app-render-message-bubble-3"))) action = BubbleAction{BubbleAction::Reply{}};
  if (ui::menu_item(i18n::tr("gui-app-render-message-bubble-4"))) action = BubbleAction{BubbleAction::Forward{}};
  // The text is parsed before the entry is drawn, so saving is offered only for a file that is not
  // an image, and the parsed reference moves into the action.
  if (auto file = core::parse_file_ref(input.text); file && !file->is_image() &&
                                                     ui::menu_item(i18n::tr("gui-app-render-message-bubble-5")))
    action = BubbleAction{BubbleAction::SaveFile{std::move(*file)}};
  // Copying is done on the spot and leaves `action` as it was.
  if (!payload && ui::menu_item(i18n::tr("gui-app-render-message-bubble-6"))) ui::set_clipboard_text(input.text);
  if (input.own && !payload && ui::menu_item(i18n::tr("gui-app-render-message-bubble-7")))
    action = BubbleAction{BubbleAction::StartEdit{}};
  if (ui::menu_item(i18n::tr(input.pinned ? "gui-app-render-message-bubble-8" : "gui-app-render-message-bubble-9")))
    action = BubbleAction{BubbleAction::TogglePin{}};
  // Own messages get plain deletion; others' get the moderator's deletion, given the right to it,
  // and a report, which needs an id above 0 although the menu itself opens from 0.
  if (input.own) {
    if (ui::menu_item(i18n::tr("gui-app-render-message-bubble-10"), false, true, kDeleteRed))
      action = BubbleAction{BubbleAction::Delete{}};
  } else {
    if (input.can_moderate && ui::menu_item(i18n::tr("gui-app-render-message-bubble-11"), false, true, kDeleteRed))
      action = BubbleAction{BubbleAction::ModeratorDelete{}};
    if (input.message_id > 0 && ui::menu_item(i18n::tr("gui-app-render-message-bubble-12")))
      action = BubbleAction{BubbleAction::Report{}};
  }
}

}  // namespace

// The blanks between parts are trimmed when nothing follows: a pinned message without a time gives
// the pin alone. With no part present the text is empty and render_meta draws nothing.
std::string bubble_meta_text(bool pinned, bool edited, bool deleted, const std::optional<std::string>& time) {
  std::string meta;
  if (pinned) meta += "📌 ";
  if (edited && !deleted) meta += i18n::tr("gui-app-render-message-bubble-2");
  if (time) meta += *time;
  return std::string(common::trim_white_space(meta));
}

// The body has three exclusive forms, tested in this order: the deletion notice, the editor, the
// full message. A deleted message therefore shows its notice even while an editor is set.
ui::Rect render_message_bubble(const BubbleInput& input, std::optional<BubbleAction>& action) {
  ui::FrameLook look;
  look.fill = input.fill;
  look.margins = {10, 10, 6, 5};
  look.radius = input.corners;
  const std::string meta = bubble_meta_text(input.pinned, input.edited, input.deleted, input.time);
  const float column = column_width(input, meta);
  // A screen reader reads the bubble as one item named by its author, holding what it shows.
  ui::set_next_accessible_label(input.author, ui::Role::ListItem);
  const ui::Response frame = ui::frame(input.id, look, [&] {
    ui::vertical(column, [&] {
      if (input.deleted) {
        ui::TextLook deleted;
        deleted.face = ui::Face::Oblique;
        deleted.color = input.meta_colour;
        ui::label(i18n::tr("gui-app-render-message-bubble-1"), deleted);
      } else if (input.editor) {
        // The field edits the caller's string directly, so the save button below hands over the
        // text as it stands in this frame.
        ui::text_field(input.id + "-editor", *input.editor);
        ui::horizontal([&] {
          if (ui::button(i18n::tr("gui-app-render-home-menu-3")).clicked)
            action = BubbleAction{BubbleAction::SaveEdit{*input.editor}};
          if (ui::button(i18n::tr("gui-app-render-chat-33")).clicked) action = BubbleAction{BubbleAction::CancelEdit{}};
        });
      } else {
        if (input.sender) {
          ui::TextLook name;
          name.face = ui::Face::Bold;
          name.color = input.sender->second;
          ui::label(input.sender->first, name);
        }
        if (input.quote) {
          const auto& c = input.palette->colors;
          const BubbleColours colours{c[3], c[8], c[11]};
          if (reply_quote(input.id + "-quote", input.quote->author, input.quote->preview, input.own, colours))
            action = BubbleAction{BubbleAction::JumpTo{input.quote->message_id}};
        }
        // Only a body that reports something overwrites `action`; an empty result keeps the
        // quote's JumpTo.
        if (auto body = render_bubble_content(*input.state, content_input(input, column), *input.send))
          action = std::move(body);
        if (input.preview) {
          const auto& c = input.palette->colors;
          link_preview_card(input.state->preview_pictures, input.conversation, input.message_id, *input.preview,
                            input.text_colour, column, BubbleColours{c[3], c[8], c[11]});
        }
        if (auto emoji = reaction_bar(input.state->builtin_emoji_textures, input.id, input.reactions, input.own_id,
                                      input.own, *input.palette, column))
          action = BubbleAction{BubbleAction::React{std::move(*emoji)}};
      }
      // Drawn after whichever form was chosen, so a deleted or edited bubble keeps its time and
      // pin.
      render_meta(meta, input.meta_colour, column);
    });
  });
  // The menu hangs on the finished frame's response, so it comes after the frame. Deleted messages
  // and negative ids get none.
  if (input.message_id >= 0 && !input.deleted)
    ui::context_menu(frame, input.id + "-menu", [&] { render_menu(input, action); });
  return frame.rect;
}

}  // namespace tirna::gui
