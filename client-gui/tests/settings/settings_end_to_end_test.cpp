// The settings window against real backends and the test node, one window driving the apps in
// turn: a password changed in one app is the one another app signs in with; a user blocked from
// the members window is unblocked from the settings; a palette and a language chosen in the
// settings hold after the program starts again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "gui_test_support.hpp"
#include "startup/start_language.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/style.hpp"
#include "window_on_test_node.hpp"

namespace tirna::gui::settings_tests {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using backend::BackendCommand;

class SettingsEndToEnd : public testing::WindowOnTestNode {
 protected:
  void TearDown() override { i18n::set_language("en"); }

  // Every 50 frames the clocks move on 21 s, so the apps' periodic sync goes out.
  template <class Done>
  bool frames_until(Done done) {
    return WindowOnTestNode::frames_until(done, 90s, 50);
  }
  bool label_shown(std::string_view text) {
    return frames_until([&] { return ui::find_label(text).has_value(); });
  }
  // Clicks the label, with `role` when given, once it is shown.
  bool press(std::string_view text, std::optional<ui::Role> role = std::nullopt) {
    if (!frames_until([&] { return ui::find_label(text, role).has_value(); })) return false;
    hover_and_click(ui::find_label(text, role)->rect.center());
    return true;
  }
  bool type_into(std::string_view field, std::string_view text) {
    if (!press(field)) return false;
    driver->type_text(text);
    driver->run_frame();
    return true;
  }

  // A new app, drawn from now on, signed in with `password` (a first sign-in makes the account).
  std::unique_ptr<App> signed_in(std::string_view username, std::string_view password) {
    auto app = open_app();
    show(*app);
    EXPECT_TRUE(until_node_described()) << testing::labels_text();
    std::get<LoginScreen>(app->screen).form.username = std::string(username);
    EXPECT_TRUE(type_into(i18n::tr("gui-app-render-login-17"), password)) << testing::labels_text();
    EXPECT_TRUE(press(i18n::tr("gui-app-render-login-23")));
    EXPECT_TRUE(until_signed_in(*app, 90s, 50)) << testing::labels_text();
    return app;
  }

  // Opens the settings window from the home menu and shows `group`.
  bool open_group(std::string_view group) {
    if (!press(i18n::tr("gui-app-render-home-sidebar-1"))) return false;
    if (!press(i18n::tr("gui-app-render-home-menu-14"))) return false;
    return press(group, ui::Role::Selectable);
  }

};

TEST_F(SettingsEndToEnd, APasswordChangedInOneWindowIsTheOneTheOtherSignsInWith) {
  auto first = signed_in("anna", "anna-password-1");
  ASSERT_TRUE(first && first->signed_in());
  ASSERT_TRUE(open_group("Security")) << testing::labels_text();
  ASSERT_TRUE(press("Change password")) << testing::labels_text();
  ASSERT_TRUE(type_into("Current password or secret phrase", "anna-password-1")) << testing::labels_text();
  ASSERT_TRUE(type_into("New password (at least 10 characters)", "anna-password-2"));
  ASSERT_TRUE(type_into("New password again", "anna-password-2"));
  shot("settings-reland-password");
  ASSERT_TRUE(press("Change", ui::Role::Button)) << testing::labels_text();
  UiState& state = *first->signed_in();
  ASSERT_TRUE(frames_until([&] { return !state.password_change_busy && state.password_change_result; }));
  EXPECT_FALSE(state.password_change_result->second) << state.password_change_result->first;
  EXPECT_TRUE(state.password_current_input.empty() && state.password_new_input.empty() &&
              state.password_repeat_input.empty())
      << "the typed passwords are gone once sent";

  auto second = signed_in("anna", "anna-password-2");
  ASSERT_TRUE(second && second->signed_in());
  EXPECT_EQ(second->signed_in()->my_address, first->signed_in()->my_address);
}

TEST_F(SettingsEndToEnd, AUserBlockedFromTheMembersWindowIsUnblockedInTheSettings) {
  signed_in("boris", "boris-password-1").reset();
  auto anna = signed_in("anna", "anna-password-1");
  ASSERT_TRUE(anna && anna->signed_in());
  UiState& state = *anna->signed_in();
  anna->send(BackendCommand::StartConversation{"boris"});
  ASSERT_TRUE(frames_until([&] { return !state.conversations.empty(); })) << testing::labels_text();
  state.selected_conversation = state.conversations.front().id;

  ASSERT_TRUE(press("More")) << testing::labels_text();
  ASSERT_TRUE(press("👥 Members")) << testing::labels_text();
  const std::string block = "🚫 Block boris: messages and calls from boris will stop arriving on all your devices";
  ASSERT_TRUE(label_shown(block)) << testing::labels_text();
  // The button runs past the panel's edge; its start is in view.
  const ui::Rect button = ui::find_label(block)->rect;
  hover_and_click({button.min.x + 20, button.center().y});
  const auto boris_blocked = [&] {
    return std::ranges::any_of(state.blocked_users, [](const core::BlockedUser& u) { return u.username == "boris"; });
  };
  ASSERT_TRUE(frames_until(boris_blocked)) << testing::labels_text();
  EXPECT_TRUE(label_shown("🚫 Unblock boris")) << testing::labels_text();

  ASSERT_TRUE(open_group("Security")) << testing::labels_text();
  ASSERT_TRUE(label_shown("Blocked")) << testing::labels_text();
  shot("settings-reland-blocked");
  ASSERT_TRUE(press("Unblock", ui::Role::Button)) << testing::labels_text();
  ASSERT_TRUE(frames_until([&] { return !boris_blocked(); })) << testing::labels_text();
  EXPECT_FALSE(ui::find_label("Blocked"));
}

TEST_F(SettingsEndToEnd, APaletteAndALanguageHoldAfterTheProgramStartsAgain) {
  {
    auto app = signed_in("anna", "anna-password-1");
    ASSERT_TRUE(app && app->signed_in());
    ASSERT_TRUE(open_group("Appearance")) << testing::labels_text();
    ASSERT_TRUE(press("Graphite", ui::Role::Selectable)) << testing::labels_text();
    ASSERT_TRUE(press("English", ui::Role::ChoiceBox)) << testing::labels_text();
    ASSERT_TRUE(press("Русский", ui::Role::MenuItem)) << testing::labels_text();
    ASSERT_TRUE(label_shown("Оформление")) << testing::labels_text();
    EXPECT_EQ(ui::dark_style_record().panel_fill, ui::rgb(0x242321));
    shot("settings-reland-appearance");
  }

  // The next start: the language file picks the catalogue's language before the login screen,
  // and the palette comes with the sign-in.
  auto app = open_app();
  EXPECT_EQ(ui::dark_style_record().panel_fill, ui::rgb(0x161C1B)) << "the start applies the classic palette";
  choose_start_language();
  EXPECT_EQ(i18n::current_language(), "ru");
  show(*app);
  EXPECT_TRUE(until_node_described()) << testing::labels_text();
  EXPECT_NE(std::string(i18n::tr("gui-app-render-login-23")), "Sign in");
  std::get<LoginScreen>(app->screen).form.username = "anna";
  ASSERT_TRUE(type_into(i18n::tr("gui-app-render-login-17"), "anna-password-1")) << testing::labels_text();
  ASSERT_TRUE(press(i18n::tr("gui-app-render-login-23")));
  ASSERT_TRUE(until_signed_in(*app, 90s, 50)) << testing::labels_text();
  driver->run_frame();
  EXPECT_EQ(app->signed_in()->palette.name, "graphite");
  EXPECT_EQ(ui::dark_style_record().panel_fill, ui::rgb(0x242321)) << "applied on the first frame";
  shot("settings-reland-restarted");
}

}  // namespace
}  // namespace tirna::gui::settings_tests
