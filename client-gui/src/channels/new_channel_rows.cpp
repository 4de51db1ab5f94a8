/*
 * Draws the inputs for a new channel and turns them into a CreateChannel command. The text field
 * and both checkboxes edit UiState directly, and create_channel reads them there, so the row and
 * its options can be drawn by separate calls.
 */
#include "channels/new_channel_rows.hpp"

#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

// A name of nothing but white space sends nothing and leaves the inputs as they are.
void create_channel(UiState& state, const core::ServerSummary& server, const CommandSender& send) {
  // An own copy, taken before the field is cleared below.
  const std::string name(common::trim_white_space(state.new_channel_name));
  if (name.empty()) return;
  state.new_channel_name.clear();
  const bool is_private = std::exchange(state.new_channel_private, false);
  // Reads the choice and resets the box in one step, to the server's default and not simply to
  // false: where calls are encrypted by default the box ends up unticked.
  const bool unencrypted = std::exchange(state.new_channel_unencrypted, !server.voice_encrypted_default);
  // The box asks for no encryption but the command carries the opposite, so a ticked box sends
  // false.
  send(BackendCommand::CreateChannel{name, server.id, is_private, !unencrypted});
}

void render_create_channel_row(UiState& state, float width, const core::ServerSummary& server, const CommandSender& send) {
  ui::horizontal([&] {
    ui::TextFieldOptions field;
    field.hint = i18n::tr("gui-app-render-server-sidebar-2");
    // Leaves 90 for the button: its 80 and 10 for the gap.
    field.width = width - 90;
    field.height = 24;
    ui::text_field("new-channel-name", state.new_channel_name, field);
    ui::ButtonLook look;
    look.min_size = {80, 24};
    const ui::Response create = ui::button(i18n::tr("gui-app-render-new-conversation-form-6"), look);
    ui::hover_text(create, i18n::tr("gui-app-render-server-sidebar-3"));
    if (create.clicked) create_channel(state, server, send);
  });
}

void render_new_channel_options(UiState& state) {
  ui::horizontal([&] {
    ui::hover_text(ui::checkbox(i18n::tr("gui-app-render-server-sidebar-4"), state.new_channel_private),
                   i18n::tr("gui-app-render-server-sidebar-5"));
    ui::hover_text(ui::checkbox(i18n::tr("gui-app-render-new-conversation-form-7"), state.new_channel_unencrypted),
                   i18n::tr("gui-app-render-server-sidebar-6"));
  });
}

}  // namespace tirna::gui
