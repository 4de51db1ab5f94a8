/*
 * Decides who may switch call encryption for a conversation and draws the menu entry for it. The
 * entry sends the command itself for switching on, but for switching off it just records the
 * conversation in voice_off_confirm.
 */
#include "call/call_encryption_choice.hpp"

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

bool may_change_call_encryption(const UiState& state, const Uuid& conversation) {
  const auto server = state.channel_servers.find(conversation);
  // A conversation without a server entry is not a server channel, so no role is asked for.
  if (server == state.channel_servers.end()) return true;
  const auto may = state.can_manage_channels.find(server->second);
  // A server without a recorded permission counts as not permitted.
  return may != state.can_manage_channels.end() && may->second;
}

void render_call_encryption_choice(UiState& state, const Uuid& conversation, const CommandSender& send) {
  // The set holds the exceptions: a conversation absent from it counts as encrypted.
  const bool encrypted = !state.voice_unencrypted.contains(conversation);
  const bool may = may_change_call_encryption(state, conversation);
  const bool chosen = platform::ui::menu_item(i18n::tr("gui-voice-mode-toggle"), encrypted, may);
  platform::ui::hover_text_for_last(i18n::tr(!may        ? "gui-voice-mode-admin"
                                             : encrypted ? "gui-voice-mode-on"
                                                         : "gui-voice-mode-off"));
  if (!chosen || !may) return;
  if (encrypted)
    state.voice_off_confirm = conversation;
  else
    send(backend::BackendCommand::SetCallEncryption{true, conversation});
}

}  // namespace tirna::gui
