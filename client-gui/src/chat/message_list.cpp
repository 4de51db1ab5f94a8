/*
 * Draws the open conversation as a scrolling column and applies what the user does in its bubbles.
 * render_message_list works out the highlight and the right to moderate and opens the view;
 * render_rows chooses the window of messages, merges notices and date chips into it by message id,
 * and has each row built from UiState and drawn. Bubble widths, row heights and the blank space
 * above a short list are measured in one frame and used in later ones through UiState, so a
 * changed width or blank space asks for another frame.
 */
#include "chat/message_list.hpp"

#include <algorithm>
#include <cmath>

#include "bubbles/link_preview_card.hpp"
#include "chat/message_bubble.hpp"
#include "tirna/link_preview/extract.hpp"
#include "chat/message_plan.hpp"
#include "dates/chat_style.hpp"
#include "text/preview.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using Entries = std::vector<backend::DisplayEntry>;
// How long a message jumped to stays tinted, counted from the frame that scrolled to it.
constexpr auto kHighlight = std::chrono::milliseconds(1600);

// Rounds to the nearest 1/32 point, a step a float holds exactly: 10.34 becomes 10.34375.
float snapped(float points) { return std::round(points * 32) / 32; }

// Null stands for a missing key, which lets lookups be chained in `if` conditions. The pointer
// leads into the map itself, so it is good only while that entry stays there.
template <class Map, class Key>
auto* find_in(Map& map, const Key& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Searches from the front by id; nothing is returned when the message is not among the loaded
// ones.
std::optional<std::size_t> index_of(const Entries& entries, std::int64_t id) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.message_id == id; });
  if (it == entries.end()) return std::nullopt;
  return std::size_t(it - entries.begin());
}

// Centres one unwrapped line by the space before it: a text of 100 in a row of 400 gets 150. A
// text wider than the row starts at the left edge.
void render_notice(std::string_view text) {
  ui::TextLook look;
  look.style = ui::TextStyle::Small;
  look.tone = ui::Tone::Weak;
  look.wrap = false;
  const float size = ui::style().text_size(ui::TextStyle::Small);
  ui::horizontal([&] {
    const float width = ui::Painter::window().text_size(text, size).x;
    ui::space(std::max(0.0f, snapped((ui::available_size().x - width) * 0.5f)));
    ui::label(text, look);
  });
}

void render_date_chip_row(std::string_view text, const Palette& palette) {
  const float size = ui::style().text_size(ui::TextStyle::Small);
  const float width = ui::Painter::window().text_size(text, size).x;
  ui::horizontal([&] {
    // The further 10 is the chip's left margin, so the text and the chip share one centre: a text
    // of 60 in a row of 400 puts the chip at 160 and its text from 170 to 230.
    ui::space(std::max(0.0f, snapped((ui::available_size().x - width) * 0.5f - 10)));
    ui::FrameLook look;
    look.fill = palette.colors[6];
    look.radius = ui::Corners::all(10);
    look.margins = {10, 10, 3, 3};
    ui::frame("date-chip", look, [&] {
      ui::TextLook chip;
      chip.style = ui::TextStyle::Small;
      chip.color = palette.colors[7];
      chip.wrap = false;
      ui::label(text, chip);
    });
  });
}

// What the row helpers share during one pass. It holds references to render_message_list's
// arguments and to the scroll view, so it must not outlive the scroll callback.
struct ListContext {
  UiState& state;
  const Uuid& conversation;
  std::string_view title;
  const CommandSender& send;
  const ui::ScrollView& view;
  std::optional<std::int64_t> highlighted;
  bool can_moderate = false;
};

// Serves as the bubble's widget id and as the key of both remembered widths and remembered row
// heights. The conversation is part of it so that equal message ids in two conversations stay
// apart.
std::string bubble_id(const Uuid& conversation, std::int64_t message_id) {
  return "bubble_width-" + conversation.to_string() + "-" + std::to_string(message_id);
}

// Gathers all that one bubble shows; a lookup that finds nothing leaves the field at its default.
// The result borrows from the state and the entry through pointers and a text view, so it is to be
// drawn before either changes.
BubbleInput bubble_input(ListContext& c, const RowPlan& plan, const backend::DisplayEntry& entry, float available) {
  UiState& s = c.state;
  const auto& colours = s.palette.colors;
  BubbleInput input;
  input.state = &s;
  input.send = &c.send;
  input.conversation = c.conversation;
  input.preview = shown_link_preview(s, c.conversation, entry);
  input.palette = &s.palette;
  input.id = bubble_id(c.conversation, entry.message_id);
  input.own = entry.own;
  input.width = bubble_width(available);
  input.fill = entry.own ? colours[2] : colours[1];
  // With no highlight the optional is empty and equals no id, so no bubble is tinted.
  if (c.highlighted == entry.message_id) input.fill = ui::mixed(input.fill, colours[11], 0.35f);
  input.corners = bubble_corners(entry.own, plan.opens_group, plan.closes_group);
  const auto* deleted = find_in(s.deleted_messages, c.conversation);
  input.deleted = deleted && deleted->contains(entry.message_id);
  const auto* edited = find_in(s.edited_messages, c.conversation);
  input.edited = edited && edited->contains(entry.message_id);
  // Deleted and edited messages are sets of ids, but the pin is a single id: a conversation shows
  // at most one pinned message.
  const auto* pinned = find_in(s.pinned_messages, c.conversation);
  input.pinned = pinned && *pinned == entry.message_id;
  input.meta_colour = entry.own ? colours[5] : colours[4];
  input.text_colour = entry.own ? colours[3] : ui::style().text();
  // The name stands only on the first bubble of a group, in a group conversation, for another's
  // message whose sender and display name are both known.
  if (plan.opens_group && !entry.own && plan.sender && s.group_conversations.contains(c.conversation))
    if (const auto* name = find_in(s.user_display_names, *plan.sender))
      input.sender = std::pair{*name, sender_name_colour(*plan.sender)};
  if (const auto* links = find_in(s.reply_links, c.conversation))
    if (const auto* replied = find_in(*links, entry.message_id)) {
      QuoteText quote = reply_quote_text(s, c.conversation, *replied, c.title);
      input.quote = ReplyQuoteInput{std::move(quote.author), std::move(quote.preview), *replied};
    }
  input.text = entry.text;
  input.author = message_author(s, c.conversation, entry, c.title);
  if (const auto* reactions = find_in(s.reactions, c.conversation)) input.reactions = find_in(*reactions, entry.message_id);
  // The offset is asked for the message's own instant, not for now, so a message from before a
  // clock change keeps the local time it was sent at.
  if (const auto* times = find_in(s.message_times, c.conversation))
    if (const auto* at = find_in(*times, entry.message_id))
      input.time = format_clock_time({*at, ui::clock().utc_offset(*at)});
  // Conversation and id must both match, as there is a single edit text in the state and so one
  // message in editing at a time.
  if (s.editing_message == std::pair{c.conversation, entry.message_id}) input.editor = &s.edit_text;
  input.own_id = s.user_id;
  input.message_id = entry.message_id;
  input.can_moderate = c.can_moderate;
  return input;
}

// Places the bubble in its row: 8 points from the left, or for an own bubble 8 points from the
// right, which takes its width before it has been drawn.
ui::Rect render_message_row(UiState& state, const BubbleInput& input, std::optional<BubbleAction>& action) {
  ui::Rect rect;
  // An own bubble is placed right by the width it last took; one holding the editor takes the
  // whole row at once, since the editor's field grows with the room it is given.
  const bool placed_right = input.own && !input.editor;
  ui::horizontal([&] {
    if (placed_right) {
      const float* remembered = find_in(state.bubble_widths, input.id);
      // With 600 available, a remembered width of 200 and a spacing of 8, the space is 384; the
      // bubble then runs from 392 to 592. A bubble not drawn before is placed by its full
      // allowance plus 20 and corrected in a later frame.
      const float width = remembered ? *remembered : input.width + 20;
      // The row's spacing follows the space: it counts against the right margin.
      ui::space(snapped(std::max(ui::available_size().x - 8 - width - ui::style().item_spacing.x, 8.0f)));
    } else {
      ui::space(8);
    }
    rect = render_message_bubble(input, action);
  });
  if (placed_right) {
    auto [it, fresh] = state.bubble_widths.try_emplace(input.id, rect.width());
    // A new or changed width means the bubble was just placed by a wrong one, so another frame is
    // asked for. The half point of tolerance keeps rounding from causing redraws without end.
    if (fresh || std::abs(it->second - rect.width()) > 0.5f) {
      it->second = rect.width();
      ui::keep_animating();
    }
  }
  return rect;
}

// Rows known to lie well outside the view are not laid out: the height they last took stands in
// for them (after a resize it may be off until the row comes near the view and is laid out
// again). Gives the row's vertical centre on the screen.
float render_or_skip_row(ListContext& c, const RowPlan& plan, const backend::DisplayEntry& entry, float available,
                         std::optional<BubbleAction>& action) {
  constexpr float kMargin = 200;
  const std::string id = bubble_id(c.conversation, entry.message_id);
  const float top = ui::next_item_position().y;
  // A row with no remembered height is laid out wherever it lies, since that is how its height
  // becomes known.
  if (const float* advance = find_in(c.state.row_advances, id)) {
    const float bottom = top + *advance;
    // With the view's top at 1000, a row from 700 to 760 ends above 800 and is skipped; one ending
    // at 850 is laid out.
    if (bottom < c.view.visible.min.y - kMargin || top > c.view.visible.max.y + kMargin) {
      ui::space(*advance);
      return (top + bottom) / 2;
    }
  }
  const ui::Rect rect = render_message_row(c.state, bubble_input(c, plan, entry, available), action);
  // The advance is how far the layout position moved, not the bubble's height, because it later
  // stands in for the whole row.
  c.state.row_advances[id] = ui::next_item_position().y - top;
  return rect.center().y;
}

// Merges notices into the rows with one cursor that only moves forward, so the notes must be in
// ascending order of id. A note follows the message whose id it carries: with messages 5, 6 and 8,
// a note at 5 comes between 5 and 6, and one at 7 between 6 and 8.
void render_rows(ListContext& c) {
  UiState& s = c.state;
  const auto notes_found = s.timeline_notes.find(c.conversation);
  // A lasting empty list lets `notes` be a plain reference in both cases, without copying the
  // notes each frame.
  static const std::vector<std::pair<std::int64_t, std::string>> kNoNotes;
  const auto& notes = notes_found == s.timeline_notes.end() ? kNoNotes : notes_found->second;
  std::size_t cursor = 0;
  Entries* entries = find_in(s.messages, c.conversation);
  if (!entries) {
    for (const auto& note : notes) render_notice(note.second);
    ui::space(6);
    return;
  }
  std::optional<std::size_t> jump;
  // Only a request for this conversation counts. If its message is not loaded, `jump` stays empty
  // and the request is left standing.
  if (s.scroll_to_message && s.scroll_to_message->first == c.conversation)
    jump = index_of(*entries, s.scroll_to_message->second);
  const std::uint64_t* stored = find_in(s.shown_message_counts, c.conversation);
  const std::uint64_t shown =
      shown_count(stored ? std::optional(*stored) : std::nullopt, entries->size(), jump);
  // The widened window is stored because the request is cleared once its row is reached; the next
  // frame would otherwise fall back to the narrower window and could drop the row again.
  if (jump) s.shown_message_counts[c.conversation] = shown;
  const std::size_t first = window_first(entries->size(), shown);
  if (first > 0) {
    const std::string text = i18n::format_message(i18n::current_language(), "gui-app-render-chat-49",
                                                  {{"hidden", std::to_string(first)}});
    bool clicked = false;
    ui::horizontal([&] {
      const float width = ui::Painter::window().text_size(text, ui::style().text_size(ui::TextStyle::Button)).x + 16;
      ui::space(std::max(0.0f, snapped((ui::available_size().x - width) * 0.5f)));
      clicked = ui::button(text).clicked;
    });
    // `first` is already fixed for this frame, so the older messages appear in the next one.
    if (clicked) s.shown_message_counts[c.conversation] = shown + kShownMessages;
    // Notes that belong before the first shown message are passed over along with the hidden
    // messages.
    const std::int64_t first_id = (*entries)[first].message_id;
    while (cursor < notes.size() && notes[cursor].first < first_id) ++cursor;
  }
  const float available = ui::available_size().x;
  for (const RowPlan& plan : plan_rows(s, c.conversation, first, ui::clock())) {
    const backend::DisplayEntry& entry = (*entries)[plan.index];
    while (cursor < notes.size() && notes[cursor].first < entry.message_id) render_notice(notes[cursor++].second);
    if (plan.chip) {
      ui::space(6);
      render_date_chip_row(*plan.chip, s.palette);
      ui::space(4);
    }
    // Between two groups the closing row's 4 and the opening row's 4 add up, against 1 point
    // inside a group, apart from the layout's own spacing.
    if (plan.opens_group) ui::space(4);
    // Each row has its own action, so what a bubble reports is applied to that bubble's message
    // id.
    std::optional<BubbleAction> action;
    const float centre = render_or_skip_row(c, plan, entry, available, action);
    ui::space(plan.closes_group ? 4 : 1);
    const std::int64_t id = entry.message_id;
    // The row's centre is known only now, even for a skipped row. The request is dropped so that
    // the user can scroll away afterwards, and the tint shows from the next frame, as this one's
    // highlight was settled before the rows.
    if (s.scroll_to_message == std::pair{c.conversation, id}) {
      c.view.centre_on(centre);
      s.scroll_to_message.reset();
      s.message_highlight = UiState::Highlight{c.conversation, id, ui::clock().now()};
    }
    if (action) apply_bubble_action(s, c.conversation, id, std::move(*action), c.send);
  }
  while (cursor < notes.size()) render_notice(notes[cursor++].second);
  ui::space(6);
}

}  // namespace

const link_preview::Preview* shown_link_preview(const UiState& state, const Uuid& conversation,
                                               const backend::DisplayEntry& entry) {
  const auto* cards = find_in(state.link_previews, conversation);
  const auto* card = cards ? find_in(*cards, entry.message_id) : nullptr;
  if (!card) return nullptr;
  // A member may announce a card for any message id: it shows only under that member's own
  // message, and only for the link that message begins with.
  std::optional<Uuid> sender;
  if (entry.own) {
    sender = state.user_id;
  } else if (const auto* senders = find_in(state.message_senders, conversation)) {
    if (const auto* known = find_in(*senders, entry.message_id)) sender = *known;
  }
  // A sender not on record leaves `sender` empty, which matches no member's id, so the card is
  // held back.
  if (sender != card->sender) return nullptr;
  const auto link = link_preview::find_first_link(entry.text);
  // The first link must equal the card's address exactly, and the address must also be one that
  // opens_in_browser accepts.
  if (!link || *link != card->preview.url || !opens_in_browser(card->preview.url)) return nullptr;
  return &card->preview;
}

// Each lookup depends on the one before it; if any of them finds nothing, the title is the answer.
std::string message_author(const UiState& state, const Uuid& conversation, const backend::DisplayEntry& entry,
                           std::string_view title) {
  if (entry.own) return std::string(i18n::tr("gui-app-render-chat-50"));
  if (const auto* senders = find_in(state.message_senders, conversation))
    if (const auto* sender = find_in(*senders, entry.message_id))
      if (const auto* name = find_in(state.user_display_names, *sender)) return *name;
  return std::string(title);
}

QuoteText reply_quote_text(const UiState& state, const Uuid& conversation, std::int64_t replied, std::string_view title) {
  const auto* entries = find_in(state.messages, conversation);
  const auto index = entries ? index_of(*entries, replied) : std::nullopt;
  // Covers both a conversation with no messages loaded and a replied message outside the loaded
  // ones.
  if (!index) return {"", std::string(i18n::tr("gui-app-render-chat-35"))};
  const backend::DisplayEntry& target = (*entries)[*index];
  QuoteText quote;
  quote.author = message_author(state, conversation, target, title);
  const auto* deleted = find_in(state.deleted_messages, conversation);
  // The target's text may still be in the entries after deletion, so the deleted set is asked
  // first and replies do not go on quoting it.
  quote.preview = deleted && deleted->contains(replied) ? std::string(i18n::tr("gui-app-render-chat-51"))
                                                         : message_preview(target.text);
  return quote;
}

void render_message_list(UiState& state, const Uuid& conversation, std::string_view title, const CommandSender& send) {
  std::optional<std::int64_t> highlighted;
  if (state.message_highlight && state.message_highlight->conversation == conversation &&
      ui::clock().now() - state.message_highlight->since < kHighlight) {
    highlighted = state.message_highlight->message_id;
    // The tint has to vanish without any input from the user, so the list redraws every 100
    // milliseconds until the highlight is too old.
    ui::request_redraw_after(std::chrono::milliseconds(100));
  }
  // Moderation needs both a server for the conversation and an entry for that server; without
  // either it stays off.
  bool can_moderate = false;
  if (const auto* server = find_in(state.channel_servers, conversation))
    if (const bool* may = find_in(state.can_moderate_messages, *server)) can_moderate = *may;
  ui::ScrollOptions options;
  options.stick_to_bottom = true;
  const float spacer = state.message_list_spacer;
  float column_height = 0;
  const ui::Rect area = ui::scroll_view("messages", options, [&](const ui::ScrollView& view) {
    ListContext context{state, conversation, title, send, view, highlighted, can_moderate};
    const float top = ui::next_item_position().y;
    ui::space(snapped(spacer + 6));
    render_rows(context);
    column_height = ui::next_item_position().y - top;
  });
  // A list shorter than the view sits at its bottom, under blank space measured a frame late.
  const float wanted = std::max(area.height() - (column_height - spacer), 0.0f);
  // In a view of 600, rows and padding of 206 give 394. The next column is 600 high with a spacer
  // of 394, which gives 394 again, so the value settles and the redraws stop.
  if (std::abs(wanted - state.message_list_spacer) > 0.5f) {
    state.message_list_spacer = wanted;
    ui::request_redraw_after(std::chrono::milliseconds(0));
  }
}

}  // namespace tirna::gui
