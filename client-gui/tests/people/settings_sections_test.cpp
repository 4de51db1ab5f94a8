/*
 * Drives the devices section and the security forms through the labels of drawn frames, then
 * checks the commands they send and the texts they show. Each frame first moves pushed backend
 * events into the signed-in state and then draws one section from it, so an event becomes visible
 * only after the driver has run again. Clicks send commands through the app, and sent() lists them
 * from the start of the test, so counts add up. Some tests write into the state directly to stand
 * for typing or for data from the node.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "people/devices_section.hpp"
#include "settings/settings_window.hpp"
#include "people/security_forms.hpp"
#include "people_frame_support.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/ui/panels.hpp"

namespace tirna::gui::people_tests {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using backend::BackendCommand;
using backend::BackendEvent;
using ui::find_label;
using ui::Role;

// Splits the time into a UTC day and the rest, and drops fractions of a second. A dropped fraction
// makes the text earlier than t, so the case of exactly 14 days below relies on a clock that
// stands on a whole second.
std::string rfc3339(std::chrono::system_clock::time_point t) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(t - day)};
  // A four-digit year gives 20 characters and the terminator, well within the buffer.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()), unsigned(date.month()),
                unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()),
                int(time.seconds().count()));
  return text;
}

// The sections drawn in a panel of their own, after the frame's events.
class SettingsSection : public testing::PeopleTest {
 protected:
  // The section is captured by value because the frame callback keeps running after show() has
  // returned. The test goes on once the first frames have settled, so labels can be looked up at
  // once.
  void show(std::function<void(UiState&, const CommandSender&)> section) {
    driver().set_frame([this, section] {
      pump_events(app());
      // Without a signed-in state nothing is drawn, which is why the fixtures sign in before they
      // call show().
      UiState* state = app().signed_in();
      if (!state) return;
      const CommandSender send = [this](BackendCommand c) { app().send(std::move(c)); };
      ui::central_panel([&] { section(*state, send); });
    });
    driver().run_until_idle();
  }
  // Asks for the role as well, so a caption with the same text is not taken for the input. A
  // missing field records a failure and gives an empty rectangle, and the test runs on.
  ui::Rect field(std::string_view accessible) {
    const auto label = find_label(accessible, Role::TextField);
    EXPECT_TRUE(label) << testing::labels_text();
    return label ? label->rect : ui::Rect{};
  }
  // False both for a disabled button and for one that isn't drawn; where the difference matters,
  // the tests also look the label up.
  bool enabled(std::string_view button) {
    const auto label = find_label(button, Role::Button);
    return label && label->enabled;
  }
};

class DevicesSection : public SettingsSection {
 protected:
  void SetUp() override {
    SettingsSection::SetUp();
    sign_in();
    show(render_devices_section);
  }
  // The time is taken as raw text, so a test can pass an empty or unreadable one. The id is fresh
  // for each device, and the flags keep their defaults.
  core::MyDevice device(std::string name, std::string seen) {
    core::MyDevice d;
    d.id = Uuid::random_v4();
    d.name = std::move(name);
    d.last_seen_at = std::move(seen);
    return d;
  }
};

TEST_F(DevicesSection, RowsShowStateIdleWarningsAndButtonsByTheirRules) {
  // Until the first Devices event arrives the section shows this line in place of rows.
  EXPECT_TRUE(find_label("The device list appears after you sign in.")) << testing::labels_text();
  const auto now = driver().clock().wall_now();
  // Far past the limit on purpose: this device gets no warning however old its last sign-in is.
  core::MyDevice own = device("laptop", rfc3339(now - std::chrono::days(90)));
  core::MyDevice exact = device("tablet", rfc3339(now - std::chrono::days(14)));
  core::MyDevice older = device("phone", rfc3339(now - std::chrono::days(14) - 1s));
  core::MyDevice revoked = device("old pc", "junk");
  revoked.revoked = revoked.stale = true;
  core::MyDevice blank = device("", "");
  // The second value tells the section which row is this device, and that row gets neither a
  // warning nor a button.
  push(BackendEvent::Devices{{own, exact, older, revoked, blank}, own.id});
  driver().run_until_idle();

  EXPECT_TRUE(find_label("laptop — this device")) << testing::labels_text();
  EXPECT_TRUE(find_label("disconnected"));
  EXPECT_TRUE(find_label("Device")) << "an empty name";
  EXPECT_TRUE(find_label("last sign-in:  UTC")) << "an empty time shows as it is";
  const std::string warning = "not used for more than 14 days — disconnect it if you no longer use it";
  // A lookup gives one label, so repeated texts are counted over the whole frame; each comparison
  // adds 0 or 1.
  int warnings = 0, disables = 0;
  for (const auto& label : ui::frame_labels()) {
    warnings += label.text == warning;
    disables += label.text == "Disable";
  }
  EXPECT_EQ(warnings, 1) << "only the phone: exactly 14 days is not more, and never this device";
  EXPECT_EQ(disables, 3) << "tablet, phone and the nameless one; not this device nor the revoked one";
  const auto phone = find_label("phone");
  const auto shown = find_label(warning);
  ASSERT_TRUE(phone && shown);
  // The warning has to stand on the phone's own row, so the two centres may differ by 4 at most.
  EXPECT_NEAR(phone->rect.center().y, shown->rect.center().y, 4);
  testing::write_shot(driver(), "devices");

  // One confirmation is shared by all rows. The tablet's button turns into the question, pressing
  // the phone's button moves the question there, and only the press on the question sends the
  // command, with the phone's id.
  ASSERT_TRUE(press_near("tablet", "Disable"));
  EXPECT_TRUE(find_label("Really disconnect?"));
  ASSERT_TRUE(press_near("phone", "Disable"));
  // The search takes the first match at or below the tablet, so it could also hit a lower row.
  // Lying above the top of the phone's label shows that the button is the tablet's own.
  EXPECT_TRUE(button_near("tablet", "Disable")->rect.center().y < phone->rect.min.y) << "A asks no more";
  ASSERT_TRUE(press_near("phone", "Really disconnect?"));
  ASSERT_EQ(sent<BackendCommand::RevokeDevice>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::RevokeDevice>()[0].device_id, older.id);
}

// No event is pushed between the press and the progress text, so the section has to show the
// progress by itself, without waiting for the backend.
TEST_F(DevicesSection, ApprovingARequestSaysSoAtOnce) {
  core::MyDevice own = device("laptop", "");
  push(BackendEvent::Devices{{own}, own.id});
  const Uuid request = Uuid::random_v4();
  // One request, given as the device name, the transfer id and the code. The row shows the name
  // and the code; the approval must carry the id.
  push(BackendEvent::HistoryTransfers{{{"new phone", request, "482913"}}});
  driver().run_until_idle();
  const std::string row = "“new phone” asks for history · code 482913";
  ASSERT_TRUE(find_label(row)) << testing::labels_text();
  ASSERT_TRUE(press_near(row, "Transfer"));
  ASSERT_EQ(sent<BackendCommand::ApproveHistoryTransfer>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::ApproveHistoryTransfer>()[0].transfer_id, request);
  EXPECT_TRUE(find_label("Encrypting and sending…")) << testing::labels_text();
  ASSERT_TRUE(press_label("Transfer history from another device"));
  EXPECT_EQ(sent<BackendCommand::RequestHistoryTransfer>().size(), 1u);
}

// The second call finds the settings already open and sends nothing. Clearing settings_open counts
// as closing, so the next call asks again and the total becomes 2.
TEST_F(DevicesSection, OpeningTheSettingsAsksForTheDevicesOncePerOpening) {
  const CommandSender send = [this](BackendCommand c) { app().send(std::move(c)); };
  open_settings(state(), send);
  open_settings(state(), send);
  EXPECT_EQ(sent<BackendCommand::LoadDevices>().size(), 1u);
  state().settings_open = false;
  open_settings(state(), send);
  EXPECT_EQ(sent<BackendCommand::LoadDevices>().size(), 2u);
}

// By the time SetUp returns, the settled frames have left one LoadBlockedUsers among the sent
// commands, which the blocked list test counts.
class SecurityForms : public SettingsSection {
 protected:
  void SetUp() override {
    SettingsSection::SetUp();
    sign_in();
    show(render_security_forms);
  }
};

TEST_F(SecurityForms, APasswordChangeChecksTheRepeatSendsOnceAndWipesTheFields) {
  ASSERT_TRUE(press_label("Change password"));
  type_into(field("Current password or secret phrase"), "old-password-1");
  // The two entries differ only in the case of the first letter, so the comparison has to be
  // exact. A mismatch is settled in the form and no command goes out.
  type_into(field("New password (at least 10 characters)"), "Fresh-password");
  type_into(field("New password again"), "fresh-password");
  ASSERT_TRUE(press_label("Change"));
  EXPECT_TRUE(find_label("The new password and its repetition don't match.")) << testing::labels_text();
  EXPECT_TRUE(sent<BackendCommand::ChangePassword>().empty());

  // The failed try leaves the fields filled, so mending the repeat is enough for the next press to
  // send the old and the new password.
  state().password_repeat_input = "Fresh-password";
  ASSERT_TRUE(press_label("Change"));
  ASSERT_EQ(sent<BackendCommand::ChangePassword>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::ChangePassword>()[0].current_secret, "old-password-1");
  EXPECT_EQ(sent<BackendCommand::ChangePassword>()[0].new_password, "Fresh-password");
  EXPECT_TRUE(state().password_current_input.empty() && state().password_new_input.empty() &&
              state().password_repeat_input.empty())
      << "wiped when sent";
  EXPECT_FALSE(find_label("The new password and its repetition don't match."));
  // While the request runs, both the send button and the button that folds the form are disabled,
  // so it can't be sent twice or closed midway.
  EXPECT_TRUE(find_label("Changing…"));
  EXPECT_FALSE(enabled("Changing…"));
  EXPECT_FALSE(enabled("Change password"));

  // Text that got into the field while the request was running must go too when the answer is a
  // failure.
  state().password_current_input = "typed meanwhile";
  // This id has the same text as the local mismatch line. That line was checked to be gone above,
  // so finding it again proves the event's error is shown.
  push(BackendEvent::PasswordChanged{common::message_error("gui-app-render-password-section-8")});
  driver().run_until_idle();
  EXPECT_TRUE(enabled("Change"));
  EXPECT_TRUE(find_label("New password again")) << "the form stays open";
  EXPECT_TRUE(state().password_current_input.empty()) << "wiped when it fails";
  const auto error = find_label("The new password and its repetition don't match.");
  ASSERT_TRUE(error);

  // An event without an error means success: it closes the form and leaves a notice in its place.
  push(BackendEvent::PasswordChanged{});
  driver().run_until_idle();
  EXPECT_FALSE(find_label("New password again"));
  EXPECT_TRUE(find_label("Password changed. Your other devices will ask you to sign in with the new password."));
  testing::write_shot(driver(), "password-changed");
}

TEST_F(SecurityForms, ClosingAFormWipesItsPasswords) {
  ASSERT_TRUE(press_label("Change password"));
  type_into(field("New password (at least 10 characters)"), "half-typed");
  // The same button opens and closes the form, so this second press closes it with the password
  // half typed.
  ASSERT_TRUE(press_label("Change password"));
  EXPECT_TRUE(state().password_new_input.empty());
  ASSERT_TRUE(press_label("Delete account"));
  state().delete_password = "typed";
  state().account_delete_error = "refused";
  driver().run_until_idle();
  ASSERT_TRUE(press_label("I understand this can't be undone"));
  // The first press closes the form and the second opens it again, so the checks below see what
  // survives: the tick does, the password and the error do not.
  ASSERT_TRUE(press_label("Delete account"));
  ASSERT_TRUE(press_label("Delete account"));
  EXPECT_TRUE(state().delete_password.empty());
  EXPECT_TRUE(state().delete_confirmed) << "the tick stays";
  EXPECT_FALSE(state().account_delete_error) << "the error line is cleared";

  // The main frame closes both forms while the settings window is closed.
  ASSERT_TRUE(press_label("Change password"));
  // Both forms are open at this point, each with a password in it. One frame of the whole app must
  // close them and wipe both.
  state().password_current_input = "secret";
  state().delete_password = "secret";
  driver().set_frame([this] {
    pump_events(app());
    draw_app(app());
  });
  driver().run_frame();
  EXPECT_FALSE(state().password_form_open || state().delete_form_open);
  EXPECT_TRUE(state().password_current_input.empty() && state().delete_password.empty());
}

// Goes through the four combinations of tick and password: neither, tick only, both, password
// only. Only both together enable the button.
TEST_F(SecurityForms, DeleteForeverNeedsTheTickAndAPassword) {
  EXPECT_FALSE(find_label("Node rules")) << "no node info, no links";
  ASSERT_TRUE(press_label("Delete account"));
  EXPECT_FALSE(enabled("Delete forever"));
  ASSERT_TRUE(press_label("I understand this can't be undone"));
  EXPECT_FALSE(enabled("Delete forever")) << "ticked, no password";
  type_into(field("Password to delete the account"), "pass");
  EXPECT_TRUE(enabled("Delete forever"));
  ASSERT_TRUE(press_label("I understand this can't be undone"));
  EXPECT_FALSE(enabled("Delete forever")) << "a password, not ticked";
  ASSERT_TRUE(press_label("I understand this can't be undone"));
  ASSERT_TRUE(press_label("Delete forever"));
  ASSERT_EQ(sent<BackendCommand::DeleteAccount>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::DeleteAccount>()[0].current_secret, "pass");
  EXPECT_TRUE(state().delete_password.empty());
  EXPECT_TRUE(find_label("Deleting…"));
  EXPECT_FALSE(enabled("Deleting…"));
  // Borrows a message id whose text is known here, to see that the backend's error is shown. The
  // password was wiped on sending, so the button stays disabled after the failure although the
  // tick is still set.
  push(BackendEvent::AccountDeleted{common::message_error("gui-app-render-password-section-8")});
  driver().run_until_idle();
  EXPECT_TRUE(find_label("The new password and its repetition don't match.")) << testing::labels_text();
  EXPECT_FALSE(enabled("Delete forever")) << "the password is gone";
}

// The header appears only once a list has arrived. The name serves to find the row, while the
// command must carry the user id. Neither later frames nor the unblocking ask for the list again,
// so the count stays at 1.
TEST_F(SecurityForms, TheBlockedListIsAskedForOnceAndUnblocksByUserId) {
  EXPECT_EQ(sent<BackendCommand::LoadBlockedUsers>().size(), 1u);
  EXPECT_FALSE(find_label("Blocked"));
  const Uuid mallory = Uuid::random_v4();
  push(BackendEvent::BlockedUsers{{{mallory, "mallory"}, {Uuid::random_v4(), "trent"}}});
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Blocked")) << testing::labels_text();
  ASSERT_TRUE(press_near("mallory", "Unblock"));
  ASSERT_EQ(sent<BackendCommand::UnblockUser>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::UnblockUser>()[0].user_id, mallory);
  EXPECT_TRUE(find_label("mallory")) << "until the backend sends a new list";
  EXPECT_EQ(sent<BackendCommand::LoadBlockedUsers>().size(), 1u);
  // The pair holds the rules page and the privacy page; setting it makes both links appear.
  state().node_page_links.emplace("https://node.example/rules", "https://node.example/privacy");
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Node rules") && find_label("What the node stores about you"));
  testing::write_shot(driver(), "security-forms");
}

}  // namespace
}  // namespace tirna::gui::people_tests
