#include "rail/rail.hpp"

#include "rail/rail_item.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

// The rail's entries are centred in its column.
ui::Response centred(const std::function<ui::Response()>& item, float width = 48) {
  ui::Response r;
  ui::horizontal([&] {
    ui::space(std::max(0.0f, (ui::available_size().x - width) / 2 - ui::style().item_spacing.x));
    r = item();
  });
  return r;
}

void render_server_entry(UiState& state, const core::ServerSummary& server, const CommandSender& send) {
  if (state.server_avatars_requested.insert(server.id).second) send(BackendCommand::FetchServerAvatar{server.id});
  const auto avatar = state.server_avatars.find(server.id);
  const std::string initials = avatar_initials(server.name);
  RailItem item;
  item.label = server.name;
  item.selected = state.selected_server == server.id;
  if (avatar != state.server_avatars.end()) item.picture = avatar->second.id();
  item.glyph = initials;
  item.fill = avatar_color(server.id);
  item.unread = server_total(state, server.id);
  const ui::Response r = centred([&] { return rail_item(item); });
  ui::hover_text(r, server.name);
  if (r.clicked) state.selected_server = server.id;
}

}  // namespace

std::uint64_t direct_message_total(const UiState& state) {
  std::uint64_t total = 0;
  for (const auto& conversation : state.conversations)
    if (!state.channel_servers.contains(conversation.id))
      total += unread_count(state.muted_conversations, state.unread_counts, conversation.id);
  return total;
}

std::uint64_t server_total(const UiState& state, const Uuid& server) {
  const auto channels = state.channels.find(server);
  if (channels == state.channels.end()) return 0;
  std::uint64_t total = 0;
  for (const auto& channel : channels->second)
    total += unread_count(state.muted_conversations, state.unread_counts, channel.id);
  return total;
}

void render_rail(UiState& state, const CommandSender& send) {
  ui::space(8);
  const std::string direct_label(i18n::tr("gui-app-render-rail-1"));
  RailItem direct;
  direct.label = direct_label;
  direct.selected = !state.selected_server;
  direct.glyph = "💬";
  direct.fill = ui::style().selection_bg;
  direct.unread = direct_message_total(state);
  const ui::Response direct_response = centred([&] { return rail_item(direct); });
  ui::hover_text(direct_response, direct_label);
  if (direct_response.clicked) state.selected_server.reset();
  ui::space(2);
  ui::separator();
  ui::scroll_area("rail_servers", {0, 0}, [&] {
    for (const auto& server : state.servers) {
      render_server_entry(state, server, send);
      ui::space(4);
    }
    const std::string add_label(i18n::tr("gui-app-render-rail-2"));
    RailItem add;
    add.label = add_label;
    add.glyph = "+";
    add.fill = ui::style().extreme_bg;
    const ui::Response add_response = centred([&] { return rail_item(add); });
    ui::hover_text(add_response, i18n::tr("gui-app-render-rail-3"));
    if (add_response.clicked) state.show_add_server = true;
    ui::space(4);
    const ui::Response refresh = centred([] { return ui::button("🔄"); }, 28);
    ui::hover_text(refresh, i18n::tr("gui-app-render-rail-4"));
    if (refresh.clicked) send(BackendCommand::RefreshServers{});
  });
}

}  // namespace tirna::gui
