/*
 * Draws the link-preview switch, the default for call encryption and the account's security forms.
 * The two switches are saved to the profile's settings on a change, while the forms get `send` for
 * their commands.
 */
#include "app/looks.hpp"
#include "people/security_forms.hpp"
#include "profiles/settings_files.hpp"
#include "settings/settings_groups.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

void render_calls_default(UiState& state) {
  // A local copy, so that merely drawing the box does not store the node's default as the user's
  // choice. Until the first click the box keeps following the node.
  bool encrypted = state.voice_encrypted_default.value_or(state.node_voice_encrypted_default);
  if (!ui::checkbox(i18n::tr("gui-voice-default-toggle"), encrypted).changed) return;
  // From now on the user's own value holds, whatever the node's default becomes.
  state.voice_encrypted_default = encrypted;
  // Kept as the exact opposite of the value above. Clearing a box ticked by the node's default
  // stores false there and true here.
  state.voice_unencrypted_default = !encrypted;
  save_appearance(state.profile_name, "voice_encrypted_default", encrypted);
}

}  // namespace

void render_security_group(UiState& state, const CommandSender& send) {
  ui::label(i18n::tr("gui-app-render-settings-window-13"), looks::text(ui::Tone::Strong));
  if (ui::checkbox(i18n::tr("gui-app-render-settings-window-14"), state.link_preview).changed)
    save_appearance(state.profile_name, "link_preview", state.link_preview);
  ui::label(i18n::tr("gui-app-render-settings-window-15"), looks::small());
  ui::separator();
  ui::label(i18n::tr("gui-voice-default-title"), looks::text(ui::Tone::Strong));
  render_calls_default(state);
  ui::label(i18n::tr("gui-voice-default-hint"), looks::small());
  ui::separator();
  render_security_forms(state, send);
}

}  // namespace tirna::gui
