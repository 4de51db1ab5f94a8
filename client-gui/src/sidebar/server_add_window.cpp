/*
 * Two small forms share one window, each with its own fields in UiState and its own send function.
 * Those functions trim the input, refuse a blank one, empty the fields and send the command. Their
 * result travels up through the contents to the window, which closes only if something was sent,
 * so a click on a blank form leaves it open.
 */
#include "sidebar/server_add_window.hpp"

#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/floating_window.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

namespace {

// The hint doubles as the accessible label, which has to be set just before the text field it
// belongs to.
void field(std::string_view id, std::string& text, std::string_view hint, float width) {
  ui::TextFieldOptions options;
  options.hint = hint;
  options.width = width;
  options.height = 24;
  ui::set_next_accessible_label(hint);
  ui::text_field(id, text, options);
}

void strong_label(std::string_view text) {
  ui::TextLook look;
  look.tone = ui::Tone::Strong;
  ui::label(text, look);
}

// The contents; true when something was sent.
bool render_contents(UiState& state, const CommandSender& send) {
  bool sent = false;
  strong_label(i18n::tr("gui-app-render-server-add-window-2"));
  ui::horizontal([&] {
    field("server-add-name", state.new_server_name, i18n::tr("gui-app-render-server-add-window-3"), 200);
    // "general" is only a hint: an untouched field stays empty and no channel name is sent.
    field("server-add-channel", state.new_server_channel, "general", 110);
  });
  if (ui::button(i18n::tr("gui-app-render-server-add-window-4")).clicked) sent |= create_server_from_form(state, send);
  ui::space(6);
  ui::separator();
  strong_label(i18n::tr("gui-app-render-server-add-window-5"));
  ui::horizontal([&] {
    field("server-add-invite", state.server_invite_input, i18n::tr("gui-app-render-server-add-window-6"), 260);
    if (ui::button(i18n::tr("gui-app-render-new-conversation-form-14")).clicked) sent |= open_server_invite(state, send);
  });
  ui::TextLook small;
  small.style = ui::TextStyle::Small;
  ui::label(i18n::tr("gui-app-render-server-add-window-7"), small);
  return sent;
}

}  // namespace

bool create_server_from_form(UiState& state, const CommandSender& send) {
  std::string name(common::trim_white_space(state.new_server_name));
  // Returns before anything is cleared, so a channel typed without a server name is kept.
  if (name.empty()) return false;
  std::string channel(common::trim_white_space(state.new_server_channel));
  state.new_server_name.clear();
  state.new_server_channel.clear();
  // With "  Chess " and a blank channel the command carries "Chess" and no channel, rather than an
  // empty string.
  std::optional<std::string> first_channel;
  if (!channel.empty()) first_channel = std::move(channel);
  send(BackendCommand::CreateServer{std::move(name), std::move(first_channel)});
  return true;
}

bool open_server_invite(UiState& state, const CommandSender& send) {
  std::string link(common::trim_white_space(state.server_invite_input));
  if (link.empty()) return false;
  // The link was copied out above, so emptying the field does not touch what is sent.
  state.server_invite_input.clear();
  send(BackendCommand::OpenInviteLink{std::move(link)});
  return true;
}

void render_server_add_window(UiState& state, const CommandSender& send) {
  if (!state.show_add_server) return;
  ui::FloatingWindowOptions options;
  options.default_size = {380, 180};
  // Stays false in a frame where the contents do not run, and is acted on only after the window
  // call has returned.
  bool close_after_send = false;
  ui::floating_window("server-add", i18n::tr("gui-app-render-server-add-window-1"), state.show_add_server, options,
                      [&] { close_after_send = render_contents(state, send); });
  if (close_after_send) state.show_add_server = false;
}

}  // namespace tirna::gui
