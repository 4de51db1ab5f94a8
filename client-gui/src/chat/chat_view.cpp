/*
 * Draws the open conversation each frame and sends the requests that showing it needs. render_chat
 * reads the selected conversation, asks for its data on first sight, then lays out the members
 * window, the bottom bar and last the central panel, which takes the room the others leave. The
 * pieces work together through UiState: a click on the pinned bar only writes scroll_to_message,
 * while unpinning and loading go out as backend commands. With nothing selected, only the prompt
 * is drawn and nothing is requested.
 */
#include "chat/chat_view.hpp"

#include <algorithm>
#include <cmath>

#include "call/call_controls.hpp"
#include "call/call_strip.hpp"
#include "call/video_area.hpp"
#include "chat/chat_header.hpp"
#include "chat/chat_menu.hpp"
#include "chat/conversation_search.hpp"
#include "chat/composer.hpp"
#include "chat/message_list.hpp"
#include "people/members_panel.hpp"
#include "text/preview.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

// Centres a column 280 to 400 wide and puts the text 40% down, counting at most 160 of the height,
// so no lower than 64. A room 1000 wide gives a column of 400 and a margin of 300; a room 200 wide
// keeps the 280 and a margin of 0.
void render_prompt() {
  const ui::Vec2 room = ui::available_size();
  const float width = std::clamp(room.x, 280.0f, 400.0f);
  const float margin = std::round(std::max(room.x - width, 0.0f) * 0.5f * 32) / 32;
  ui::horizontal([&] {
    ui::space(margin);
    ui::vertical(width, [&] {
      ui::space(std::round(0.4f * std::min(room.y, 160.0f) * 32) / 32);
      ui::TextLook look;
      look.tone = ui::Tone::Weak;
      ui::label(i18n::tr("gui-app-render-chat-53"), look);
    });
  });
}

void render_pinned_bar(UiState& state, const Uuid& conversation, std::int64_t pinned, const CommandSender& send) {
  std::string text = "…";
  // Until the pinned message is among the loaded ones the bar shows "…", yet a click still asks
  // for a scroll to its id.
  if (const auto entries = state.messages.find(conversation); entries != state.messages.end()) {
    const auto entry = std::find_if(entries->second.begin(), entries->second.end(),
                                    [&](const backend::DisplayEntry& e) { return e.message_id == pinned; });
    if (entry != entries->second.end()) text = message_preview(entry->text);
  }
  const ui::Color accent = ui::style().hyperlink;
  bool unpin = false;
  ui::FrameLook look;
  look.margins = {12, 8, 4, 4};
  look.width = ui::available_size().x;
  const ui::Response bar = ui::frame("pinned-bar", look, [&] {
    ui::horizontal([&] {
      ui::vertical(std::max(0.0f, ui::available_size().x - 80), [&] {
        ui::TextLook heading;
        heading.style = ui::TextStyle::Small;
        heading.color = accent;
        ui::label(i18n::tr("gui-app-render-chat-30"), heading);
        ui::TextLook line;
        line.wrap = false;
        ui::label(text, line);
      });
      unpin = ui::button(i18n::tr("gui-app-render-chat-31")).clicked;
    });
  });
  // The stripe is painted after the frame because its height follows from the laid-out contents.
  const ui::Rect r = bar.rect;
  ui::Painter::window().rect_filled({{r.min.x + 4, r.min.y + 5}, {r.min.x + 6.5f, r.max.y - 5}}, accent,
                                    ui::Corners::all(1));
  // Unpin is tested first, so a press on the button does not also scroll, even if the frame around
  // it reports the same click.
  if (unpin) send(BackendCommand::UnpinMessage{conversation});
  else if (bar.clicked) state.scroll_to_message = {conversation, pinned};
}

// The conversation's buttons under its header: the call controls, the search toggle, the menu.
void render_header_buttons(UiState& state, const DesktopHooks& devices, const Uuid& conversation,
                           const CommandSender& send) {
  ui::horizontal([&] {
    render_room_controls(state, devices, conversation, send);
    render_chat_header_actions(state, conversation, send);
  });
}

void render_search_panel(UiState& state, const Uuid& conversation, std::string_view title) {
  ui::FrameLook look;
  look.margins = {8, 8, 6, 6};
  look.radius = ui::Corners::all(6);
  look.fill = ui::style().extreme_bg;
  look.width = ui::available_size().x;
  const float inner = look.width - look.margins.left - look.margins.right;
  ui::frame("chat-search-panel", look, [&] { render_conversation_search(state, conversation, title, inner); });
  ui::space(4);
}

}  // namespace

// The map entry made here doubles as the mark that the request went out: try_emplace leaves an
// existing entry alone. The moderated deletions hang on the same mark, so code that adds a
// pinned_messages entry earlier would hold back both requests.
void request_on_first_show(UiState& state, const Uuid& conversation, const CommandSender& send) {
  const bool channel = state.channel_servers.contains(conversation);
  if (state.pinned_messages.try_emplace(conversation).second) {
    send(BackendCommand::LoadPinnedMessage{conversation});
    if (channel) send(BackendCommand::LoadModeratedDeletes{conversation});
  }
  if (channel) state.group_conversations.insert(conversation);
  if (state.members_requested.insert(conversation).second) send(BackendCommand::LoadMembers{conversation});
}

void poll_activity(UiState& state, const Uuid& conversation, MonoTime now, const CommandSender& send) {
  if (now - state.last_activity_poll < kActivityPoll) return;
  state.last_activity_poll = now;
  send(BackendCommand::PollActivity{conversation});
}

void render_chat(UiState& state, const DesktopHooks& devices, const CommandSender& send) {
  if (!state.selected_conversation) {
    ui::central_panel([&] { render_prompt(); });
    return;
  }
  // A copy, so the whole frame draws one conversation even if a click on the way changes the
  // selection.
  const Uuid conversation = *state.selected_conversation;
  request_on_first_show(state, conversation, send);
  const ChatTitle title = chat_title(state, conversation);
  render_members_window(state, conversation, send);
  render_chat_bottom_bar(state, conversation, title.title, send);
  ui::central_panel(
      [&] {
        render_chat_header(state, conversation, title);
        render_header_buttons(state, devices, conversation, send);
        ui::space(2);
        if (state.search_open) render_search_panel(state, conversation, title.title);
        // The entry exists from the first showing on, but stays an empty optional until an id is
        // known, hence both tests.
        if (const auto pinned = state.pinned_messages.find(conversation);
            pinned != state.pinned_messages.end() && pinned->second)
          render_pinned_bar(state, conversation, *pinned->second, send);
        const CallNames names = call_names(state, conversation, title.title);
        render_call_strip(state, conversation, names, send);
        render_call_video_area(state, conversation, names);
        poll_activity(state, conversation, ui::clock().now(), send);
        render_message_list(state, conversation, title.title, send);
      },
      state.palette.colors[0]);
}

}  // namespace tirna::gui
