/*
 * Draws a warning panel while `new_device_banner` is set. Both buttons clear that flag, which ends
 * the banner from the next frame on; the first also opens the settings, where it passes `send`
 * along. Nothing here sets the flag.
 */
#include "frame/new_device_banner.hpp"

#include "people/devices_section.hpp"
#include "settings/settings_window.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

void render_new_device_banner(UiState& state, const CommandSender& send) {
  if (!state.new_device_banner) return;
  ui::PanelOptions panel;
  panel.default_size = 20;
  ui::top_panel("new_own_device", panel, [&] {
    ui::TextLook warning;
    warning.color = ui::rgb(0xE6AA3C);
    ui::label(i18n::tr("gui-app-render-chat-6"), warning);
    ui::horizontal([&] {
      // The flag is cleared here as well, so the warning is not still waiting when the user leaves
      // the settings.
      if (ui::button(i18n::tr("gui-app-render-chat-7")).clicked) {
        state.new_device_banner = false;
        open_settings(state, send);
      }
      if (ui::button(i18n::tr("gui-app-render-chat-8")).clicked) state.new_device_banner = false;
    });
  });
}

}  // namespace tirna::gui
