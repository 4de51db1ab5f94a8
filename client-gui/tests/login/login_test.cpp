/*
 * Drives the login screen through a real window loop: a test changes the form or clicks by label
 * text, runs frames, then looks at the commands sent, the labels drawn and the form itself.
 * Backend answers are pushed in as events and take effect in the frames that follow, so a check
 * comes after a run of frames. The form lives inside the app's current screen and is reachable
 * only while that screen is the login one. Two layout tests restart the driver with another page
 * width, and three tests compare the picture with a stored one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "gui_test_support.hpp"
#include "login/login_screen.hpp"
#include "profiles/profile_name.hpp"
#include "profiles/profile_paths.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::login_tests {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;
using backend::BackendEvent;
using backend::SecretKind;

// The height is fixed so that width alone decides the layout: 1000 gives the features beside the
// form, 700 gives a single column.
ui::DriverOptions page_of(int width) {
  ui::DriverOptions options;
  options.width = width;
  options.height = 760;
  return options;
}

class LoginScreenTest : public testing::AppTest {
 protected:
  // std::get throws if the app has moved on to another screen, so this is for use only before the
  // sign-in or the registration is complete.
  LoginForm& form() { return std::get<LoginScreen>(app().screen).form; }
  // A missing button is reported as a failure of its own. Without that, EXPECT_FALSE(enabled(...))
  // would pass when the button is not drawn at all.
  bool enabled(std::string_view text) {
    auto label = ui::find_label(text, ui::Role::Button);
    EXPECT_TRUE(label) << text << " missing: " << testing::labels_text();
    return label && label->enabled;
  }
  void frames() { driver().run_until_idle(); }
};

// The second run of frames is the point here: drawing the same address again must not send another
// request.
TEST_F(LoginScreenTest, AskedForTheNodeOnceUntilTheAddressChanges) {
  frames();
  ASSERT_EQ(sent<BackendCommand::FetchNodeInfo>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::FetchNodeInfo>()[0].node_address, "http://127.0.0.1:9");
  frames();
  EXPECT_EQ(sent<BackendCommand::FetchNodeInfo>().size(), 1u);
}

TEST_F(LoginScreenTest, TheNodesDescriptionGoesAsSoonAsTheAddressChanges) {
  frames();
  core::NodeInfo info;
  info.name = "Test node";
  info.server_name = "testnode";
  // The answer names the address it describes, which lets the screen match it against the one now
  // in the field.
  push(BackendEvent::NodeInfo{"http://127.0.0.1:9", info});
  frames();
  ASSERT_TRUE(ui::find_label("Node: Test node (testnode)")) << testing::labels_text();
  ASSERT_TRUE(driver().click_label("http://127.0.0.1:9")) << testing::labels_text();
  // End puts the caret behind the last character, so the typed "0" turns port 9 into port 90.
  driver().key(ui::Key::End);
  driver().type_text("0");
  driver().run_frame();
  EXPECT_FALSE(ui::find_label("Node: Test node (testnode)")) << "still typing the new address";
  // The description goes while typing, but the new request waits until the field loses focus.
  // Asking on each key would query half-typed addresses.
  EXPECT_EQ(sent<BackendCommand::FetchNodeInfo>().size(), 1u);
  ASSERT_TRUE(driver().click_label("Password field")) << testing::labels_text();
  frames();
  ASSERT_EQ(sent<BackendCommand::FetchNodeInfo>().size(), 2u);
  EXPECT_EQ(sent<BackendCommand::FetchNodeInfo>()[1].node_address, "http://127.0.0.1:90");
  // The same answer that was shown before must now be ignored, since the form holds port 90 and
  // the answer is for port 9.
  push(BackendEvent::NodeInfo{"http://127.0.0.1:9", info});
  frames();
  EXPECT_FALSE(ui::find_label("Node: Test node (testnode)")) << "a late answer for the old address";
}

// The limit counts characters and not bytes. Nine Cyrillic letters take 18 bytes in UTF-8, so a
// byte count would already enable the button; it must stay disabled until the tenth letter.
TEST_F(LoginScreenTest, APasswordOfTenCharactersSignsInAndIsWipedFromTheForm) {
  form().username = "  anna ";
  form().password = "абвгдеёжз";  // nine letters
  frames();
  EXPECT_FALSE(enabled("Sign in"));
  form().password += "и";
  frames();
  ASSERT_TRUE(enabled("Sign in"));
  ASSERT_TRUE(driver().click_label("Sign in"));
  frames();
  auto sent_secret = sent<BackendCommand::LoginWithSecret>();
  ASSERT_EQ(sent_secret.size(), 1u);
  EXPECT_EQ(sent_secret[0].kind, SecretKind::password);
  EXPECT_EQ(std::string(sent_secret[0].secret.begin(), sent_secret[0].secret.end()), "абвгдеёжзи");
  EXPECT_EQ(sent_secret[0].username, "anna");
  // The profile folder is built from the trimmed name. With the spaces left in, the same person
  // could end up with a second profile.
  EXPECT_EQ(sent_secret[0].profile_dir, profile_dir(profile_name_for("http://127.0.0.1:9", "anna")));
  EXPECT_TRUE(form().password.empty());
  EXPECT_TRUE(form().busy);
  EXPECT_TRUE(ui::find_label("Connecting...")) << testing::labels_text();
  EXPECT_FALSE(enabled("Sign in")) << "nothing is sent twice";
}

// Besides the form's string, the toolkit keeps an editing buffer with undo history while the field
// is in use. Typing through the driver, and not setting the string directly, is what fills that
// buffer.
TEST_F(LoginScreenTest, ATypedPasswordLivesNowhereButInTheFormsField) {
  form().username = "anna";
  frames();
  ASSERT_TRUE(driver().click_label("Password field")) << testing::labels_text();
  driver().type_text("secret-password-1");
  frames();
  EXPECT_EQ(form().password, "secret-password-1");
  ASSERT_TRUE(driver().click_label("Sign in"));
  frames();
  EXPECT_TRUE(form().password.empty());
  // The field shows nothing of it again: the toolkit's buffer went with the send.
  driver().click_label("Password field");
  // Undo would write the old text back into the form's string if the editing buffer had outlived
  // the send.
  driver().key(ui::Key::Z, ui::Modifiers{true, false, false});
  frames();
  EXPECT_TRUE(form().password.empty()) << "undo brings nothing back";
}

TEST_F(LoginScreenTest, AKeyOnThisComputerSignsInWithoutAPassword) {
  form().username = "anna";
  frames();
  EXPECT_FALSE(enabled("Sign in"));
  // The path must come from the same address and name as in the form, because the screen looks for
  // a key only in that pair's profile.
  const auto store = profile_dir(profile_name_for("http://127.0.0.1:9", "anna")) / "store.sqlite";
  std::filesystem::create_directories(store.parent_path());
  // An empty file is enough, so the screen goes by the store's existence and not by its contents.
  // The temporary stream closes at the end of the statement, before the next frame looks for the
  // file.
  std::ofstream(store) << "";
  frames();
  EXPECT_TRUE(ui::find_label("You have already signed in with this name on this computer — no need to enter the password."));
  ASSERT_TRUE(driver().click_label("Sign in"));
  frames();
  EXPECT_EQ(sent<BackendCommand::Login>().size(), 1u);
  // With a key present the sign-in goes out as Login, which carries no secret.
  EXPECT_TRUE(sent<BackendCommand::LoginWithSecret>().empty());
}

// No store file is created here, so signing in without a password has nothing to work with: it
// sends no command and sets an error. Registering needs no earlier key, so it goes through and
// clears that error.
TEST_F(LoginScreenTest, NoPasswordModeSignsInOnlyWithAKeyAndRegistersAlways) {
  form().username = "anna";
  form().invite_code = " code-1 ";
  frames();
  ASSERT_TRUE(driver().click_label("No password"));
  frames();
  ASSERT_TRUE(driver().click_label("Sign in"));
  frames();
  EXPECT_TRUE(sent<BackendCommand::Login>().empty());
  ASSERT_TRUE(form().error);
  // Errors are compared by message id, which leaves the wording free to change.
  EXPECT_EQ(form().error->id(), "gui-app-render-login-26");
  ASSERT_TRUE(driver().click_label("Create a new account"));
  frames();
  ASSERT_EQ(sent<BackendCommand::Register>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::Register>()[0].invite, "code-1");
  EXPECT_FALSE(form().error);
}

// The button is enabled, as name and password are both acceptable. The refusal comes at the click,
// before any command is sent, and the password stays for another try.
TEST_F(LoginScreenTest, PlainHttpIsRefusedForANodeBeyondThisComputer) {
  form().node_address = "http://node.example";
  form().username = "anna";
  form().password = "long enough password";
  frames();
  ASSERT_TRUE(driver().click_label("Sign in"));
  frames();
  EXPECT_TRUE(sent<BackendCommand::LoginWithSecret>().empty());
  ASSERT_TRUE(form().error);
  EXPECT_EQ(form().error->id(), "gui-login-https-required");
  EXPECT_EQ(form().password, "long enough password") << "nothing was sent, so nothing is taken";
  EXPECT_TRUE(node_address_allowed("https://node.example"));
  EXPECT_TRUE(node_address_allowed("HTTP://localhost:8080"));
  EXPECT_TRUE(node_address_allowed("http://[::1]:8080"));
  // The host only begins like the loopback address and is really a name under another domain, so a
  // comparison by prefix would wrongly accept it.
  EXPECT_FALSE(node_address_allowed("http://127.0.0.1.example"));
}

TEST_F(LoginScreenTest, AnInviteLinkFillsTheNodeAndTheCode) {
  frames();
  // The field under its caption (an empty field's label is its empty text).
  auto caption = ui::find_label("Have an invite link? Paste it:");
  ASSERT_TRUE(caption) << testing::labels_text();
  // The point is 20 to the right of the caption's left edge and 12 below its bottom edge, which
  // lands in the field. A change of spacing between the two would make this click miss.
  driver().click({caption->rect.min.x + 20, caption->rect.max.y + 12});
  driver().type_text("http://Node.Example:8080/invite/abc123");
  frames();
  // Only the scheme, the lowercased host and the port become the address; the path's last part
  // becomes the code.
  EXPECT_EQ(form().node_address, "http://node.example:8080");
  EXPECT_EQ(form().invite_code, "abc123");
  EXPECT_TRUE(ui::find_label("Invite code (needed for a new account):"));
}

TEST_F(LoginScreenTest, TheWidePageShowsTheTitleOnceBesideTheForm) {
  start_driver(page_of(1000));
  frames();
  std::size_t titles = 0;
  // Each comparison adds 1 for a match and 0 otherwise, so a title drawn in both columns would
  // give 2.
  for (const auto& label : ui::frame_labels()) titles += label.text == "Tirna";
  EXPECT_EQ(titles, 1u);
  auto feature = ui::find_label("End-to-end encryption");
  auto address = ui::find_label("Server address:");
  ASSERT_TRUE(feature && address) << testing::labels_text();
  EXPECT_LT(feature->rect.max.x, address->rect.min.x) << "the features stand left of the form";
  testing::expect_picture(driver().read_back(), "login-wide.png");
}

TEST_F(LoginScreenTest, TheNarrowPageIsOneColumn) {
  start_driver(page_of(700));
  frames();
  EXPECT_FALSE(ui::find_label("End-to-end encryption"));
  auto title = ui::find_label("Tirna");
  auto address = ui::find_label("Server address:");
  ASSERT_TRUE(title && address) << testing::labels_text();
  // The form is 480 wide and centred on a page of 700, which leaves (700 - 480) / 2 = 110 on the
  // left. The tolerance of 12 allows for padding around the label.
  EXPECT_NEAR(address->rect.min.x, (700 - 480) / 2.0f, 12);
  testing::expect_picture(driver().read_back(), "login-narrow.png");
}

// The phrase is shown on its own screen after registering, and the user must confirm having saved
// it before going on. The click on the disabled button checks that it is really inert and does not
// just look grey.
TEST_F(LoginScreenTest, TheRecoveryPhraseScreenWaitsForTheTick) {
  BackendEvent::Registered registered;
  registered.recovery_phrase = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima";
  registered.username = "anna";
  registered.address = "anna@testnode";
  registered.user_id = Uuid::random_v4();
  push(std::move(registered));
  frames();
  ASSERT_TRUE(std::holds_alternative<RecoveryPhraseScreen>(app().screen)) << testing::labels_text();
  EXPECT_FALSE(enabled("Continue to chat"));
  driver().click_label("Continue to chat");
  frames();
  ASSERT_TRUE(std::holds_alternative<RecoveryPhraseScreen>(app().screen));
  ASSERT_TRUE(driver().click_label("I have saved this phrase in a safe place"));
  frames();
  ASSERT_TRUE(enabled("Continue to chat"));
  ASSERT_TRUE(driver().click_label("Continue to chat"));
  frames();
  ASSERT_NE(app().signed_in(), nullptr);
  EXPECT_EQ(state().my_address, "anna@testnode");
  // The account is already signed in once it is registered, so leaving this screen only switches
  // the view.
  EXPECT_TRUE(sent<BackendCommand::Login>().empty()) << "no command at this step";
}

// A real phrase: 24 words, some of eight letters.
std::string recovery_phrase_of(std::uint8_t fill) {
  const std::array<std::uint8_t, crypto::Identity::kSeedSize> seed = [&] {
    std::array<std::uint8_t, crypto::Identity::kSeedSize> bytes{};
    // The cast keeps the low eight bits, so the values wrap: a fill of 7 gives 7, 44, 81 and so
    // on, and at i = 7 the sum 266 becomes 10. The seed is the same on each run, which the stored
    // picture depends on.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(fill + 37 * i);
    return bytes;
  }();
  return *crypto::identity::to_mnemonic(crypto::Identity::from_seed(seed));
}

TEST_F(LoginScreenTest, TheWholeRecoveryPhraseWrapsInsideItsFrameAndCopiesAsItWas) {
  const std::string phrase = recovery_phrase_of(7);
  // Twenty-three spaces mean 24 words, the number the scan of the picture has to find again.
  ASSERT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 23);
  BackendEvent::Registered registered;
  registered.recovery_phrase = phrase;
  registered.username = "anna";
  push(std::move(registered));
  frames();
  const auto shown = ui::find_label(phrase);
  const auto button = ui::find_label("Continue to chat");
  ASSERT_TRUE(shown && button) << testing::labels_text();
  // The frame is the column's width (the button's), with 14 points inside it on each side.
  // Read back from the picture: in each 16-point line, the runs of light pixels that a space's
  // width separates are the words drawn there; all 24 are, and none outside the frame's inside.
  const ui::Image picture = driver().read_back();
  // Pixels lie row by row with four bytes each. Only the first, the red one, is tested, and a
  // value above 100 counts as text on the dark background.
  const auto ink = [&](int x, int y) {
    return picture.rgba[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4] > 100;
  };
  // The scan below covers the button's full width, while these bounds leave out 14 on each side. A
  // lit column within those margins therefore counts as outside.
  const int inner_left = int(button->rect.min.x) + 14, inner_right = int(button->rect.max.x) - 14;
  int words = 0, outside = 0;
  // A strip is read only if more than 8 pixels of the label remain below its top, so a short rest
  // at the bottom is not taken for another line.
  for (int top = int(shown->rect.min.y); top + 8 < int(shown->rect.max.y); top += 16) {
    // The large start value makes the first lit column of a line begin a word, even when the text
    // starts right at the edge.
    int gap = 1000;
    for (int x = int(button->rect.min.x); x < int(button->rect.max.x); ++x) {
      bool column = false;
      for (int y = top; y < top + 16; ++y) column |= ink(x, y);
      if (!column) {
        ++gap;
        continue;
      }
      // Five or more blank columns part two words. Narrower gaps lie between letters of one word
      // and must not raise the count.
      if (gap >= 5) ++words;
      gap = 0;
      outside += x < inner_left || x > inner_right;
    }
  }
  EXPECT_EQ(words, 24) << "every word is drawn";
  EXPECT_EQ(outside, 0) << "and inside the frame";
  testing::expect_picture(picture, "recovery-phrase.png");

  // A triple click marks it all; Ctrl+C copies exactly the phrase, spaces and all.
  driver().move_mouse(shown->rect.center());
  for (int i = 0; i < 3; ++i) {
    driver().press();
    driver().release();
  }
  driver().key(ui::Key::C, {.ctrl = true});
  frames();
  testing::write_shot(driver(), "recovery-phrase-marked");
  // The phrase is drawn on several lines, but the breaks come from wrapping alone and must not
  // reach the clipboard.
  EXPECT_EQ(driver().clipboard_text(), phrase);
}

// The link serves twice: its node fills the address at once, and the link itself is held until the
// sign-in, then offered for confirmation. A conversation link has no invite code, so that field
// stays empty.
TEST_F(LoginScreenTest, APastedConversationLinkFillsTheAddressAndWaitsForTheSignIn) {
  const std::string link = "https://node.example/c/6f1c2a9e-3b4d-4c5e-8f70-0123456789ab";
  frames();
  const auto heading = ui::find_label("Have an invite link? Paste it:");
  ASSERT_TRUE(heading) << testing::labels_text();
  driver().click({heading->rect.min.x + 20, heading->rect.max.y + 14});  // the field below it
  driver().type_text("  " + link);
  frames();
  EXPECT_EQ(form().node_address, "https://node.example");
  EXPECT_TRUE(form().invite_code.empty());
  sign_in();
  driver().run_frame();
  EXPECT_EQ(state().link_to_confirm, link) << "opened only once the user says yes";
}

// An invite link is used up by filling the form. Both places where a link could wait are checked:
// the app's, from before the sign-in, and the signed-in state's.
TEST_F(LoginScreenTest, ANodeInviteIsUsedByTheSignInAndNotOpenedAfterIt) {
  form().invite_link = "https://node.example/invite/AbC123";
  sign_in();
  driver().run_frame();
  EXPECT_FALSE(app().pending_link);
  EXPECT_FALSE(state().link_to_confirm);
}

}  // namespace
}  // namespace tirna::gui::login_tests
