/*
 * Draws the login name and version and, when the running program is not the installed copy, an
 * offer to install it. A successful install starts the new copy and closes this window; a failure
 * leaves its message in `UiState`, from where it is drawn.
 */
#include "app/looks.hpp"
#include "settings/settings_groups.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/desktop/install.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
namespace desktop = platform::desktop;

namespace {

constexpr ui::Color kFailureColor = ui::rgb(0xFF7878);

void render_installation(UiState& state, const std::filesystem::path& program) {
  ui::separator();
  ui::label(i18n::tr("gui-app-render-settings-window-2"), looks::text(ui::Tone::Strong));
  ui::label(i18n::format_message(i18n::current_language(), "gui-app-render-settings-window-3",
                                 {{"crate", desktop::install_dir().string()}}),
            looks::small());
  // The click is handled in place, so the frame goes no further until the install call returns.
  if (ui::button(i18n::tr("gui-app-render-login-3")).clicked) {
    if (auto installed = desktop::install_and_launch(program))
      ui::close_window();  // the installed copy has been started
    else
      state.install_error = i18n::format_message(i18n::current_language(), "gui-app-render-settings-window-4",
                                                 {{"e", installed.error().text()}});
  }
  // Held in the state because the click lasts one frame; the message has to outlive it. A failure
  // above is shown in the same frame.
  if (state.install_error) ui::label(*state.install_error, looks::colored(kFailureColor));
}

}  // namespace

void render_profile_group(UiState& state) {
  ui::label(i18n::tr("gui-settings-group-profile"), looks::text(ui::Tone::Strong));
  ui::space(4);
  ui::label(state.username);
  ui::label(i18n::format_message(i18n::current_language(), "gui-settings-app-version",
                                 {{"version", std::string(core::CLIENT_VERSION)}}),
            looks::small());
  auto program = desktop::current_exe();
  // When the program's path cannot be found the section is left out. The check also has to come
  // first because `*program` needs a value.
  if (program && !desktop::is_installed(*program)) render_installation(state, *program);
}

}  // namespace tirna::gui
