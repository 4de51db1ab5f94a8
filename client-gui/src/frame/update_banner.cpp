/*
 * Draws the update offer anew each frame from two fields of the UI state: the pending result and
 * the last error. With no pending result it shows the button, and a click starts the update
 * through the app's desktop callback. While a result is pending it is polled without blocking, and
 * the outcome either closes the window or becomes an error text.
 */
#include "frame/update_banner.hpp"

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
namespace desktop = platform::desktop;

void render_update_banner(App& app, UiState& state) {
  if (!state.client_update) return;
  const auto& [version, install_address] = *state.client_update;
  if (!state.update_result) {
    const auto button =
        ui::button(i18n::format_message(i18n::current_language(), "gui-app-render-chat-3", {{"version", version}}));
    ui::hover_text(button, i18n::tr("gui-app-render-chat-4"));
    if (button.clicked && app.desktop.start_update) {
      state.update_result = app.desktop.start_update(install_address);
      state.update_error.reset();
    }
  } else if (auto outcome = state.update_result->try_take()) {
    if (std::holds_alternative<desktop::UpdateDone>(*outcome)) {
      // The new copy waits for this process to end before it goes on.
      ui::close_window();
    } else {
      state.update_error = i18n::format_message(i18n::current_language(), "gui-app-render-chat-1",
                                                {{"e", std::get<desktop::UpdateFailed>(*outcome).text}});
      // Dropping the spent result brings the button back in the next frame, so the user can try
      // again.
      state.update_result.reset();
    }
  } else {
    // A thread that ended without a word looks like one still at work.
    ui::spinner();
    ui::label(i18n::tr("gui-app-render-chat-2"));
    // Without this, an idle window might not draw again and the outcome would wait unpolled.
    ui::request_redraw_after(std::chrono::milliseconds(300));
  }
  if (state.update_error) {
    ui::TextLook look;
    look.color = ui::rgb(0xFF7878);
    look.wrap = false;
    ui::hover_text(ui::label(*state.update_error, look), *state.update_error);
  }
}

}  // namespace tirna::gui
