/*
 * Draws the sidebar's conversation rows and asks the backend for the peers and avatars they need.
 * Each call first goes through all rows for requests and badge pulses, then lays out those within
 * the view and leaves blank space for the rest. A row is painted by hand over a hit area: its time
 * and badge are measured first, and the name and preview get the width that remains. Missing data
 * has a fallback, so rows can be drawn before any answer arrives.
 */
#include "sidebar/conversation_rows.hpp"

#include <algorithm>

#include "dates/chat_style.hpp"
#include "rail/rail_item.hpp"
#include "sidebar/row_texts.hpp"
#include "sidebar/saved_messages_avatar.hpp"
#include "text/fit_width.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/labels.hpp"
#include "widgets/voice_mark.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

void request_peer_and_avatar(UiState& state, const Uuid& conversation, const CommandSender& send) {
  // The empty entry made here marks the question as asked. It stays empty until a peer is known,
  // so an empty value is no reason to ask again.
  const auto [peer, asked_now] = state.conversation_peers.try_emplace(conversation);
  if (asked_now) {
    send(BackendCommand::LoadConversationPeer{conversation});
    return;
  }
  // The peer is tested first, so nothing is marked for an unknown one. The set is keyed by user:
  // two conversations with the same peer cause one request.
  if (peer->second && state.avatars_requested.insert(*peer->second).second)
    send(BackendCommand::FetchUserAvatar{*peer->second});
}

// Null when the peer or the picture is not known. The pointer refers to the map's own entry, so
// use it at once and do not keep it.
const ui::Texture* peer_avatar(const UiState& state, const Uuid& conversation) {
  const auto peer = state.conversation_peers.find(conversation);
  if (peer == state.conversation_peers.end() || !peer->second) return nullptr;
  const auto avatar = state.user_avatars.find(*peer->second);
  return avatar == state.user_avatars.end() ? nullptr : &avatar->second;
}

// True when the own room belongs to this conversation or when its list of recent users is not
// empty.
bool call_active(const UiState& state, const Uuid& conversation) {
  if (state.room && state.room->conversation_id == conversation) return true;
  const auto users = state.recent_users.find(conversation);
  return users != state.recent_users.end() && !users->second.empty();
}

// Empty when there is no message or no time recorded for the last one; the row then gives the name
// the full width.
std::optional<std::string> last_message_time_text(const UiState& state, const Uuid& conversation,
                                                  std::chrono::year_month_day today) {
  const auto messages = state.messages.find(conversation);
  if (messages == state.messages.end() || messages->second.empty()) return std::nullopt;
  const auto times = state.message_times.find(conversation);
  if (times == state.message_times.end()) return std::nullopt;
  const auto time = times->second.find(messages->second.back().message_id);
  if (time == times->second.end()) return std::nullopt;
  // The offset is that of the message's own moment, so a message from before a clock change keeps
  // its local time.
  return format_list_time({time->second, ui::clock().utc_offset(time->second)}, today);
}

void paint_avatar(const ui::Painter& painter, const UiState& state, const SidebarRow& row, ui::Rect square) {
  if (const ui::Texture* avatar = peer_avatar(state, row.id)) {
    // A radius of 22 is half of the 44-unit square, which makes the picture a circle like the one
    // for initials.
    painter.image(avatar->id(), square, 22);
  } else if (row.saved_messages) {
    paint_saved_messages_avatar(painter, square, ui::style().selection_bg);
  } else {
    // The colour comes from the id and not the name, so renaming a conversation changes the
    // initials but not the colour.
    const AvatarColours& colours = AVATAR_COLOURS[avatar_colour_index(row.id)];
    painter.circle_filled(square.center(), 22, colours.fill);
    const std::string initials = chat_initials(row.name);
    const ui::Vec2 size = painter.text_size(initials, 17);
    painter.text(square.center() - size * 0.5f, initials, colours.text, 17);
  }
}

void paint_row(UiState& state, const SidebarRow& row, const ui::Response& response, std::chrono::year_month_day today) {
  const ui::Painter painter = ui::Painter::window();
  const ui::StyleRecord& style = ui::style();
  const ui::Rect r = response.rect;
  const bool selected = state.selected_conversation == row.id;
  // Selection wins over hover, so a selected row looks the same under the pointer.
  if (selected) painter.rect_filled(r, style.selection_bg, ui::Corners::all(8));
  else if (response.hovered) painter.rect_filled(r, ui::scaled(style.hovered.weak_bg_fill, 0.5f), ui::Corners::all(8));

  paint_avatar(painter, state, row, ui::Rect::from_size({r.min.x + 6, r.min.y + 7}, {44, 44}));

  // The avatar ends at 6 + 44 = 50, so texts start 10 to the right of it.
  const float left = r.min.x + 60;
  const float right = r.max.x - 8;
  const std::uint64_t unread = unread_count(state.muted_conversations, state.unread_counts, row.id);

  float time_room = 0;
  if (auto time = last_message_time_text(state, row.id, today)) {
    const std::string shown = fit_width(painter, *time, 12, 80);
    const float width = painter.text_size(shown, 12).x;
    painter.text({right - width, r.min.y + 11}, shown, unread > 0 ? style.hyperlink : style.weak_text, 12);
    // The time's width plus a gap of 8, taken from the name's room. It stays 0 without a time.
    time_room = width + 8;
  }

  std::string name = row.name;
  // The marks join the name before it is fitted, so their width counts against the same room.
  if (call_active(state, row.id)) name += " 🎧";
  if (state.muted_conversations.contains(row.id)) name += " 🔕";
  const bool unencrypted = state.voice_unencrypted.contains(row.id);
  // With 192 between the edges, a time 30 wide and the voice icon, 192 - 38 - 20 = 134 remain. The
  // floor of 10 keeps the width positive in a very narrow row.
  const float name_room = std::max(10.0f, right - left - time_room - (unencrypted ? 20.0f : 0.0f));
  const std::string shown_name = fit_width(painter, name, 15, name_room);
  painter.text({left, r.min.y + 9}, shown_name, style.text(), 15);
  if (unencrypted) {
    // Measured on the fitted text, so the icon sits right after what is visible, even when the
    // name was cut.
    const float end = left + painter.text_size(shown_name, 15).x;
    paint_voice_mark_icon(painter, ui::Rect::from_size({end + 4, r.min.y + 10}, {15, 15}),
                          ui::dark_mode() ? ui::rgb(0xE0A83C) : ui::rgb(0x9C6C14), false);
  }

  const float scale = badge_scale(state.badge_pulses, row.id, unread, ui::clock().now());
  // Asks for further frames while the pulse runs; without it the badge could stand still at an
  // in-between size until the next input.
  if (scale != 1) ui::keep_animating();
  float badge_room = 0;
  if (unread > 0) {
    const std::string label = fit_width(painter, badge_text(unread), 12, 60);
    const ui::Vec2 label_size = painter.text_size(label, 12);
    // At least 22 wide: a label of 7 gives 19 and is widened to 22, while a label of 20 gives 32.
    const float width = std::max(label_size.x + 12, 22.0f);
    const ui::Rect badge{{right - width, r.min.y + 31}, {right, r.min.y + 51}};
    const ui::Vec2 c = badge.center();
    // The badge grows and shrinks about its centre. The preview's room uses the unscaled width, so
    // the text beside it does not shift during a pulse.
    const ui::Vec2 half = badge.size() * (0.5f * scale);
    painter.rect_filled({c - half, c + half}, style.hyperlink, ui::Corners::all(10 * scale));
    const float size = 12 * scale;
    const ui::Vec2 scaled_label = label_size * scale;
    painter.text(c - scaled_label * 0.5f, label, ui::text_on_fill(style.hyperlink), size);
    badge_room = width + 8;
  }

  const std::string preview = conversation_preview(state, row.id);
  const float preview_room = std::max(10.0f, right - left - badge_room);
  painter.text({left, r.min.y + 32}, fit_width(painter, preview, 13.5f, preview_room), style.weak_text, 13.5f);
}

// Beside the row's name: its unread count as the rail says it, and the mark of calls without
// encryption.
std::string row_description(const UiState& state, const SidebarRow& row) {
  std::string description;
  const std::uint64_t unread = unread_count(state.muted_conversations, state.unread_counts, row.id);
  if (unread > 0) description = rail_item_label(row.name, unread);
  if (state.voice_unencrypted.contains(row.id)) {
    // The separator is needed just when the unread text stands before the mark; with neither, the
    // description stays empty.
    if (!description.empty()) description += ", ";
    description += i18n::tr("gui-voice-open-mark");
  }
  return description;
}

}  // namespace

void render_conversation_rows(UiState& state, std::span<const SidebarRow> rows, ui::Rect view,
                              const CommandSender& send) {
  const ui::Clock& clock = ui::clock();
  // Worked out once per call, so all rows compare their times with the same day.
  const auto today = LocalTimestamp{clock.wall_now(), clock.utc_offset(clock.wall_now())}.local_date();
  for (const SidebarRow& row : rows) {
    // Runs for rows outside the view too, so their data can be there before they are scrolled in.
    request_peer_and_avatar(state, row.id, send);
    // A pulse runs out on its own clock even while its row is scrolled away.
    badge_scale(state.badge_pulses, row.id, unread_count(state.muted_conversations, state.unread_counts, row.id),
                clock.now());
  }
  // Rows are all one height: only those the view shows are laid out, the others are blank space.
  const float step = kConversationRowHeight + ui::style().item_spacing.y;
  const float top = ui::next_item_position().y;
  // Cuts down to a whole row and clamps to the list, so a view that reaches past either end still
  // gives a valid index.
  const auto row_at = [&](float y) { return std::clamp<std::ptrdiff_t>(std::ptrdiff_t((y - top) / step), 0, std::ssize(rows)); };
  const std::ptrdiff_t first = row_at(view.min.y);
  // One more, as `end` is exclusive and the last row may show in part. With a step of 60 and 20
  // rows, a view from 130 to 400 below the top gives `first` 2 and `end` 7, so rows 2 to 6 are
  // laid out.
  const std::ptrdiff_t end = std::min(row_at(view.max.y) + 1, std::ssize(rows));
  if (first > 0) ui::space(float(first) * step);
  for (const SidebarRow& row : rows.subspan(std::size_t(first), std::size_t(end - first))) {
    ui::set_next_accessible_label(row.name, ui::Role::ListItem, row_description(state, row));
    // The id is built from the conversation's own id, not its position, so it stays with the
    // conversation when the order changes.
    const ui::Response response =
        ui::hit_area("conversation-row-" + row.id.to_string(), {ui::available_size().x, kConversationRowHeight},
                     state.selected_conversation == row.id);
    if (ui::Painter::window().visible(response.rect)) paint_row(state, row, response, today);
    if (response.hovered) ui::set_cursor(ui::Cursor::Hand);
    // The row is painted by now, so its highlight appears from the next frame.
    if (response.clicked) state.selected_conversation = row.id;
  }
  // Stands in for the rows below the view, so the scroll range still covers the whole list.
  if (end < std::ssize(rows)) ui::space(float(std::ssize(rows) - end) * step);
}

}  // namespace tirna::gui
