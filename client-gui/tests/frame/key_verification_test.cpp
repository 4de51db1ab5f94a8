// The key-verification window and the new-device banner, driven through the window.

#include <gtest/gtest.h>

#include "frame/key_verification.hpp"
#include "gui_test_support.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::frame_tests {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;
using platform::ui::find_label;
using platform::ui::Role;

// Groups are counted from the left and only the last may be short: 12 digits split into 5, 5 and
// 2. Spaces stand between groups and never at the end, so sixty digits become 71 characters.
TEST(SafetyNumberGroups, FiveDigitsAGroup) {
  const std::string sixty(60, '7');
  std::string twelve_groups;
  for (int i = 0; i < 12; ++i) twelve_groups += (i ? " " : "") + std::string(5, '7');
  EXPECT_EQ(safety_number_groups(sixty), twelve_groups);
  EXPECT_EQ(safety_number_groups("123456789012"), "12345 67890 12");
  EXPECT_EQ(safety_number_groups("12345"), "12345");
  EXPECT_EQ(safety_number_groups(""), "");
}

class KeyVerification : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    sign_in();
    state().help_open = false;
    driver().run_until_idle();
  }
  // The window's close button, at the right end of its title bar.
  void close_window(std::string_view title) {
    const auto window = find_label(title, Role::Window);
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(window) << testing::labels_text();
    // The point is measured from the window's drawn rectangle, 11 in from the right edge and 7
    // down from the top. It follows the window wherever it stands, but a change to the title bar's
    // layout can make it miss.
    driver().click({window->rect.max.x - 11, window->rect.min.y + 7});
    driver().run_frame();
  }
};

TEST_F(KeyVerification, TheNumberArrivesInGroupsAndClosingForgetsTheRequest) {
  // The request is put straight into the state: a name, no number yet, and the flag that marks it
  // as waiting.
  state().safety_number = SafetyNumberPopup{"boris", std::nullopt, true};
  driver().run_frame();
  EXPECT_TRUE(find_label("Key verification — boris", Role::Window)) << testing::labels_text();
  EXPECT_TRUE(find_label("", Role::Spinner));
  push(BackendEvent::SafetyNumber{"vera", "111112222233333"});
  driver().run_frame();
  EXPECT_TRUE(find_label("", Role::Spinner)) << "an answer about someone else leaves the spinner";
  push(BackendEvent::SafetyNumber{"boris", "123456789012"});
  driver().run_until_idle();
  EXPECT_TRUE(find_label("12345 67890 12")) << testing::labels_text();
  testing::write_shot(driver(), "key-verification");

  // Waiting and an unknown user both have an empty number, so the flag has to tell them apart; the
  // answer must end the waiting even though it brings no number.
  state().safety_number = SafetyNumberPopup{"nobody", std::nullopt, true};
  push(BackendEvent::SafetyNumber{"nobody", std::nullopt});
  driver().run_until_idle();
  EXPECT_TRUE(find_label("No such user.")) << testing::labels_text();

  // Closed while the spinner runs: the late answer has no window to fill.
  state().safety_number = SafetyNumberPopup{"carl", std::nullopt, true};
  driver().run_until_idle();
  close_window("Key verification — carl");
  // Closing clears the name, and answers are matched by name, so the one for carl below finds
  // nothing to fill and cannot bring the window back.
  EXPECT_FALSE(state().safety_number.peer);
  push(BackendEvent::SafetyNumber{"carl", "99999"});
  driver().run_until_idle();
  EXPECT_FALSE(state().safety_number.number);
  EXPECT_FALSE(find_label("Key verification — carl", Role::Window));
}

TEST_F(KeyVerification, BothBannerButtonsHideItAndOnlyOneOpensTheDevices) {
  const auto banner_text =
      "⚠ A new device has signed in to your account. If it wasn't you, disconnect it in “Settings → Devices”.";
  push(BackendEvent::PeerNewDevice{"anna", Uuid::random_v4(), true});
  driver().run_until_idle();
  ASSERT_TRUE(find_label(banner_text)) << testing::labels_text();
  testing::write_shot(driver(), "new-device-banner");
  ASSERT_TRUE(driver().click_label("Hide"));
  driver().run_until_idle();
  EXPECT_FALSE(find_label(banner_text));
  EXPECT_FALSE(state().settings_open);
  EXPECT_TRUE(sent<BackendCommand::LoadDevices>().empty());

  // Hiding lowered the flag, so it is raised by hand for the second button.
  state().new_device_banner = true;
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("Open “Devices”"));
  driver().run_until_idle();
  EXPECT_FALSE(state().new_device_banner);
  EXPECT_TRUE(state().settings_open);
  // The log was not cleared in between, but it held no such command after "Hide", so this one came
  // from opening the devices.
  EXPECT_EQ(sent<BackendCommand::LoadDevices>().size(), 1u);
}

}  // namespace
}  // namespace tirna::gui::frame_tests
