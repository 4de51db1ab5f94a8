/*
 * Draws the language choice box, applies a chosen language at once and saves the choice.
 */
#include "app/looks.hpp"
#include "login/login_screen.hpp"
#include "profiles/settings_files.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

void language_selector() {
  ui::horizontal([] {
    ui::label(i18n::tr("gui-language"), looks::unwrapped());
    ui::choice_box("language_picker", i18n::tr("language-name"), 140, [] {
      const std::string current(i18n::current_language());
      for (const std::string& code : i18n::supported_languages()) {
        // Each name is read from that language's own catalogue, so users can find theirs whatever
        // language is shown now.
        const std::string name = i18n::format_message_in(code, "language-name");
        // Every row acts, the current one too: choosing it again rewrites the file.
        if (ui::menu_item(name, code == current) && i18n::set_language(code)) save_language_file(code);
      }
    });
  });
}

}  // namespace tirna::gui
