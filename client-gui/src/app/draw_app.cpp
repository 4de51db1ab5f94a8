/*
 * Draws whichever screen the app's variant holds at the moment. The recovery phrase page also
 * moves the app on: once it returns true, the signed-in state is built and connected, and a later
 * call draws the main screen.
 */
#include "app/app.hpp"
#include "frame/main_frame.hpp"
#include "login/login_screen.hpp"
#include "login/recovery_phrase.hpp"
#include "profiles/profile_name.hpp"
#include "tirna/platform/ui/clock.hpp"

namespace tirna::gui {

void draw_app(App& app) {
  if (auto* login = std::get_if<LoginScreen>(&app.screen)) {
    render_login_page(login->form, app);
  } else if (auto* phrase = std::get_if<RecoveryPhraseScreen>(&app.screen)) {
    const std::string_view text(phrase->phrase.data(), phrase->phrase.size());
    if (render_recovery_phrase_page(text, phrase->saved)) {
      auto state = make_ui_state(phrase->username, profile_name_for(app.node_address, phrase->username),
                                 phrase->user_id, phrase->conversations, platform::ui::clock().now());
      state->my_address = phrase->address;
      connect_to_app(*state, app);
      // This assignment destroys the RecoveryPhraseScreen that phrase and text point into, so
      // nothing may read them after it.
      app.screen = MainScreen{std::move(state)};
    }
  } else if (auto* main = std::get_if<MainScreen>(&app.screen)) {
    render_main(app, *main->state);
  }
}

}  // namespace tirna::gui
