/*
 * Draws the search and "more" buttons of the chat header and the menu behind the second. The menu
 * opens the members, offers the call encryption choice, asks for an export and sets the
 * notification level. Search and export only set fields in UiState; a new level goes out as a
 * command, and the mark moves once the sets that notification_level reads have changed.
 */
#include "chat/chat_menu.hpp"

#include <array>
#include <utility>

#include "call/call_encryption_choice.hpp"
#include "people/members_panel.hpp"
#include "server_settings/server_settings_loads.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;

// Each pair is the text's id and the level's value. The values must match what notification_level
// returns, or no choice would be marked as current.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kLevels{{
    {"gui-app-render-chat-22", "all"},
    {"gui-app-render-chat-23", "mentions"},
    {"gui-app-render-chat-24", "none"},
}};

// 28 × 28 with three dots one above the other.
ui::Response more_button() {
  ui::set_next_accessible_label(i18n::tr("gui-app-render-chat-15"));
  const ui::Response r = ui::hit_area("chat-more", {28, 28});
  const ui::Color dots = r.hovered ? ui::style().strong_text : ui::style().text();
  const ui::Painter painter = ui::Painter::window();
  for (const float dy : {-6.0f, 0.0f, 6.0f}) painter.circle_filled(r.rect.center() + ui::Vec2{0, dy}, 2, dots);
  ui::hover_text(r, i18n::tr("gui-app-render-chat-15"));
  return r;
}

}  // namespace

std::string_view notification_level(const UiState& state, const Uuid& conversation) {
  // Muting is asked first, so a conversation in both sets counts as "none". The views returned are
  // of literals and stay valid.
  if (state.muted_conversations.contains(conversation)) return "none";
  if (state.mention_only_conversations.contains(conversation)) return "mentions";
  return "all";
}

void open_conversation_members(UiState& state, const Uuid& conversation, const CommandSender& send) {
  const auto server = state.channel_servers.find(conversation);
  const auto is_private = state.channel_private.find(conversation);
  // A channel whose privacy is not known counts as public and opens the server's settings. Private
  // channels and conversations outside a server open the members window.
  const bool public_channel =
      server != state.channel_servers.end() && (is_private == state.channel_private.end() || !is_private->second);
  if (public_channel)
    open_server_settings(state, server->second, send);
  else
    open_members_window(state, conversation, send);
}

void render_chat_more_menu(UiState& state, const Uuid& conversation, const CommandSender& send) {
  if (ui::menu_item(i18n::tr("gui-app-render-chat-16"))) open_conversation_members(state, conversation, send);
  render_call_encryption_choice(state, conversation, send);
  const bool export_chosen = ui::menu_item(i18n::tr("gui-app-render-chat-17"));
  // Belongs directly after the export item, since it attaches to the last widget drawn; that is
  // why the click is kept in a variable and acted on afterwards.
  ui::hover_text_for_last(i18n::tr("gui-app-render-chat-18"));
  if (export_chosen) state.export_requested = conversation;
  ui::separator();
  ui::TextLook weak;
  weak.tone = ui::Tone::Weak;
  ui::label(i18n::tr("gui-app-render-chat-21"), weak);
  const std::string_view current = notification_level(state, conversation);
  for (const auto& [text, level] : kLevels)
    if (ui::radio(i18n::tr(text), level == current).clicked && level != current)
      send(backend::BackendCommand::SetNotificationLevel{conversation, std::string(level)});
}

void render_chat_header_actions(UiState& state, const Uuid& conversation, const CommandSender& send) {
  // An icon-only button: a screen reader names it by its hover text.
  ui::set_next_accessible_label(i18n::tr("gui-app-render-chat-25"));
  const ui::Response search = ui::selectable("🔍", state.search_open);
  ui::hover_text(search, i18n::tr("gui-app-render-chat-25"));
  if (search.clicked) state.search_open = !state.search_open;
  const ui::Response more = more_button();
  // The callback captures by reference, so the state, conversation and send it uses are those of
  // this call.
  ui::click_menu(more, "chat-more-menu", [&] { render_chat_more_menu(state, conversation, send); });
}

}  // namespace tirna::gui
