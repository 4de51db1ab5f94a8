// The accessible labels each screen gives its icon-only buttons, marks and fields, as the label
// recorder reports them, in the current language.

#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::a11y_tests {
namespace {

namespace ui = platform::ui;

struct Row {
  const char* label;
  ui::Role role;
};

class AccessibleLabels : public testing::AppTest {
 protected:
  void TearDown() override {
    i18n::set_language("en");
    AppTest::TearDown();
  }
  // Every row is in the last frame with its role.
  static void expect_rows(std::initializer_list<Row> rows) {
    for (const Row& row : rows)
      EXPECT_TRUE(ui::find_label(row.label, row.role))
          << row.label << " as " << ui::role_name(row.role) << "\n" << testing::labels_text();
  }
};

TEST_F(AccessibleLabels, TheLoginScreenNamesItsPasswordField) {
  driver().run_until_idle();
  expect_rows({{"Password field", ui::Role::TextField}});
  ASSERT_TRUE(i18n::set_language("ru"));
  driver().run_until_idle();
  expect_rows({{"Поле пароля", ui::Role::TextField}});
}

TEST_F(AccessibleLabels, TheMainScreenNamesItsIconsMarksAndRows) {
  const Uuid boris = Uuid::random_v4(), vera = Uuid::random_v4();
  sign_in({{boris, "boris"}, {vera, "vera"}});
  state().display_names["boris"] = "Boris B.";
  state().unread_counts[boris] = 150;
  state().voice_unencrypted.insert(vera);
  state().selected_conversation = vera;
  driver().run_until_idle();
  expect_rows({
      {"New conversation", ui::Role::Selectable},              // sidebar header, "✏"
      {"Boris B.", ui::Role::ListItem},                        // a conversation row, by its shown name
      {"Direct messages, unread: 150", ui::Role::Button},      // a rail item: the count, not "99+"
      {"Calls without encryption", ui::Role::Text},            // the chat header's mark
      {"Attach a photo", ui::Role::Selectable},                // composer, "📎"
      {"Attach a file", ui::Role::Selectable},                 // composer, "📄"
      {"Record a voice message", ui::Role::Button},            // composer, "🎤"
  });

  core::ServerSummary team;
  team.id = Uuid::random_v4();
  team.name = "Team";
  state().servers.push_back(team);
  driver().run_until_idle();
  expect_rows({{"Team", ui::Role::Button}});  // no unread messages: the plain label
  ASSERT_TRUE(driver().click_label("Team"));
  driver().run_frame();
  expect_rows({{"Loading channels…", ui::Role::Text}});

  ASSERT_TRUE(i18n::set_language("ru"));
  driver().run_frame();
  expect_rows({{"Загрузка каналов…", ui::Role::Text}, {"Личные сообщения, непрочитанных: 150", ui::Role::Button}});
}

}  // namespace
}  // namespace tirna::gui::a11y_tests
