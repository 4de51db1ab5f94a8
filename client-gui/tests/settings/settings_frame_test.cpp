/*
 * Runs the settings window and the home menu on a test driver, without a real backend: clicks go
 * in by label, and results are read from the state, the commands sent, the files in the profile
 * folder and the labels of the last frame. Backend answers are pushed in as events. Choices of
 * device, quality and language also reach settings that live outside the app, so the fixture puts
 * those back after each test. Several tests delete a saved file and repeat a choice, which shows
 * whether the repeat writes again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gui_test_support.hpp"
#include "profiles/profile_paths.hpp"
#include "settings/home_menu.hpp"
#include "startup/start_language.hpp"
#include "tirna/core/audio/device_choice.hpp"
#include "tirna/core/voice/media_quality.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/desktop/install.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/style.hpp"

namespace tirna::gui::settings_tests {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using namespace std::chrono_literals;
using backend::BackendCommand;
using core::voice::MediaQuality;
using ui::find_label;

// A file that cannot be opened gives nullopt, which differs from an empty file's empty string, so
// comparing with an expected text also fails when nothing was saved.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Signs in one user with a conversation partner and replaces the sound device listing with two
// vectors that a test can change at will.
class SettingsFrame : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    sign_in({{Uuid::random_v4(), "boris"}});
    fs::create_directories(file("."));  // made by the store at a real sign-in
    // The vectors are read at call time, so a device added to `inputs` shows up at the next
    // listing and not before. The counter tells how often the window asked.
    state().list_audio_devices = [this](std::vector<std::string>& in, std::vector<std::string>& out) {
      ++listings;
      in = inputs;
      out = outputs;
    };
    driver().run_until_idle();
  }
  void TearDown() override {
    // These values are global to the process and would otherwise carry over into the next test.
    core::audio::set_selected_devices(std::nullopt, std::nullopt);
    core::voice::set_video_quality(MediaQuality::Medium);
    core::voice::set_audio_quality(MediaQuality::Medium);
    i18n::set_language("en");
  }
  // Needs a signed-in app, since the profile name comes from its state.
  fs::path file(const char* name) { return profile_dir(app().signed_in()->profile_name) / name; }
  void open_from_menu() {
    ASSERT_TRUE(driver().click_label("Menu")) << testing::labels_text();
    driver().run_until_idle();
    ASSERT_TRUE(driver().click_label("⚙ Settings")) << testing::labels_text();
    driver().run_until_idle();
  }
  // Opens the window only if it is closed, so switching groups in an open window does not go
  // through the menu and cause another device reading.
  void open_group(const char* name) {
    if (!state().settings_open) open_from_menu();
    ASSERT_TRUE(driver().click_label(name)) << testing::labels_text();
    driver().run_until_idle();
  }
  // Opens the choice box showing `shown` and picks the row `row`.
  void choose(const std::string& shown, const std::string& row) {
    ASSERT_TRUE(driver().click_label(shown)) << testing::labels_text();
    driver().run_until_idle();
    // The row is looked up by role because the box may show the same text, as when the current
    // value is chosen again. A plain text search could find the box instead.
    const auto item = find_label(row, ui::Role::MenuItem);
    ASSERT_TRUE(item) << testing::labels_text();
    driver().click({(item->rect.min.x + item->rect.max.x) / 2, (item->rect.min.y + item->rect.max.y) / 2});
    driver().run_until_idle();
  }
  void shot(const std::string& name) {
    // Moves the pointer away from the control last clicked before the picture is taken.
    driver().move_mouse({5, 795});
    driver().run_until_idle();
    testing::write_shot(driver(), name);
  }
  // What the replaced listing reports: one microphone and no output devices, until a test changes
  // them.
  std::vector<std::string> inputs{"USB Microphone"}, outputs;
  int listings = 0;
};

TEST_F(SettingsFrame, TheMenuOpensTheWindowAndTheAdministratorProbeGoesOncePerState) {
  open_from_menu();
  EXPECT_TRUE(state().settings_open);
  EXPECT_TRUE(find_label("Settings", ui::Role::Window)) << testing::labels_text();
  EXPECT_EQ(sent<BackendCommand::LoadDevices>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::ProbeNodeAdmin>().size(), 1u);
  EXPECT_EQ(state().input_device_list, inputs);
  // No answer to the probe has been pushed yet, so the user does not count as an administrator.
  EXPECT_FALSE(find_label("Node", ui::Role::Selectable));
  shot("settings-window-profile");

  state().settings_open = false;  // the close button
  inputs.push_back("Headset");
  driver().run_until_idle();
  open_from_menu();
  EXPECT_EQ(sent<BackendCommand::LoadDevices>().size(), 2u) << "device names are read at every opening";
  EXPECT_EQ(state().input_device_list, inputs);
  // Still one after the second opening, while the device load went out again: the probe belongs to
  // the signed-in state and not to the opening.
  EXPECT_EQ(sent<BackendCommand::ProbeNodeAdmin>().size(), 1u);
  EXPECT_TRUE(find_label("Profile", ui::Role::Selectable)->selected);
}

TEST_F(SettingsFrame, TheSoundDevicesAreReadEachTimeTheAudioGroupOpens) {
  open_from_menu();
  open_group("Audio and video");
  // One reading came from opening the window through the menu and one from entering the audio
  // group.
  EXPECT_EQ(listings, 2);
  EXPECT_EQ(state().input_device_list, inputs);
  driver().run_until_idle();
  EXPECT_EQ(listings, 2) << "once per opening, not per frame";

  inputs.push_back("Headset");  // plugged in meanwhile
  open_group("Appearance");
  open_group("Audio and video");
  // Going to Appearance reads nothing; coming back to the audio group adds the third reading.
  EXPECT_EQ(listings, 3);
  EXPECT_EQ(state().input_device_list, inputs);

  // Closed and opened again on the audio group: read once.
  state().settings_open = false;
  driver().run_until_idle();
  open_from_menu();
  // Three readings before plus one. Opening the window and showing the audio group happen together
  // here and must not count as two.
  EXPECT_EQ(listings, 4);
}

TEST_F(SettingsFrame, TheNodeGroupIsListedOnlyWhileTheUserAdministersTheNode) {
  open_from_menu();
  push(backend::BackendEvent::NodeAdmin{backend::NodeAdminData{}});
  driver().run_until_idle();
  open_group("Node");
  EXPECT_EQ(state().settings_group, SettingsGroup::Node);
  // An answer without data withdraws the right while the Node group is on screen, so the window
  // has to move to a group that still exists.
  push(backend::BackendEvent::NodeAdmin{std::nullopt});
  driver().run_until_idle();
  EXPECT_FALSE(find_label("Node", ui::Role::Selectable));
  EXPECT_EQ(state().settings_group, SettingsGroup::Profile);
  EXPECT_TRUE(find_label("anna")) << testing::labels_text();
}

TEST_F(SettingsFrame, TheProfileOffersInstallationOnlyWhileRunningFromAFolder) {
  open_from_menu();
  EXPECT_TRUE(find_label("Version 0.7.16")) << testing::labels_text();
  EXPECT_TRUE(find_label("💻 Install on this computer")) << testing::labels_text();
  const auto program = platform::desktop::current_exe();
  ASSERT_TRUE(program);
  const char* old = std::getenv("TIRNA_INSTALL_DIR");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // the variable.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TIRNA_INSTALL_DIR", program->parent_path().c_str(), 1);
  // With the install folder set to the folder the program runs from, this run counts as installed,
  // and the frame drawn now drops the offer.
  driver().run_until_idle();
  // The variable can be restored before the checks, as they read the labels of the frame already
  // drawn.
  if (saved) ::setenv("TIRNA_INSTALL_DIR", saved->c_str(), 1); else ::unsetenv("TIRNA_INSTALL_DIR");
  EXPECT_FALSE(find_label("Installation")) << testing::labels_text();
  EXPECT_FALSE(find_label("💻 Install on this computer"));
  EXPECT_TRUE(find_label("Version 0.7.16"));
}

TEST_F(SettingsFrame, APaletteIsSavedAppliedToTheDarkLookAndChosenAgainWritesNothing) {
  open_group("Appearance");
  EXPECT_TRUE(find_label("Tirna", ui::Role::Selectable)->selected);
  ASSERT_TRUE(driver().click_label("Graphite"));
  driver().run_until_idle();
  EXPECT_EQ(state().palette.name, "graphite");
  // The file holds just the setting that was chosen, not the defaults of the others.
  EXPECT_EQ(read_file(file("appearance.json")), R"({"palette":"graphite"})");
  EXPECT_EQ(ui::dark_style_record().panel_fill, ui::rgb(0x242321));
  // A palette recolours the dark look alone; the light panel stays white.
  EXPECT_EQ(ui::light_style_record().panel_fill, ui::rgb(0xFFFFFF));
  EXPECT_TRUE(find_label("Graphite", ui::Role::Selectable)->selected);
  shot("settings-window-appearance");

  // With the file gone, any write by the second click would bring it back.
  fs::remove(file("appearance.json"));
  ASSERT_TRUE(driver().click_label("Graphite"));
  driver().run_until_idle();
  EXPECT_FALSE(fs::exists(file("appearance.json")));
}

TEST_F(SettingsFrame, EveryLanguageRowWritesTheFileTheCurrentOneToo) {
  open_group("Appearance");
  choose("English", "Русский");
  EXPECT_EQ(i18n::current_language(), "ru");
  EXPECT_EQ(read_file(language_file_path()), "ru");
  EXPECT_TRUE(find_label("Русский", ui::Role::ChoiceBox)) << testing::labels_text();
  EXPECT_TRUE(find_label("Оформление")) << testing::labels_text();
  fs::remove(language_file_path());
  // Unlike a palette, the language already in use is written again when picked, so the deleted
  // file returns.
  choose("Русский", "Русский");
  EXPECT_EQ(read_file(language_file_path()), "ru");
}

TEST_F(SettingsFrame, QualitiesTakeEffectAndAreSavedOnlyWhenTheyChange) {
  open_group("Audio and video");
  shot("settings-window-audio-video");
  // Collects the boxes reading "medium" in drawing order, the camera's first and the sound's
  // second. Both show the same text, so the test tells them apart by position.
  const auto boxes = [] {
    std::vector<ui::Label> out;
    for (const auto& label : ui::frame_labels())
      if (label.role == ui::Role::ChoiceBox && label.text == "medium") out.push_back(label);
    return out;
  };
  ASSERT_EQ(boxes().size(), 2u) << testing::labels_text();
  const ui::Rect camera = boxes()[0].rect;
  driver().click({(camera.min.x + camera.max.x) / 2, (camera.min.y + camera.max.y) / 2});
  driver().run_until_idle();
  const auto low = find_label("low", ui::Role::MenuItem);
  ASSERT_TRUE(low) << testing::labels_text();
  driver().click({(low->rect.min.x + low->rect.max.x) / 2, (low->rect.min.y + low->rect.max.y) / 2});
  driver().run_until_idle();
  EXPECT_EQ(core::voice::video_quality(), MediaQuality::Low);
  EXPECT_EQ(core::voice::audio_quality(), MediaQuality::Medium);
  // Both levels are written although only the camera's changed.
  EXPECT_EQ(read_file(file("quality.json")), R"({"audio":"medium","video":"low"})");

  fs::remove(file("quality.json"));
  choose("low", "low");
  EXPECT_FALSE(fs::exists(file("quality.json"))) << "the current level is no change";
}

TEST_F(SettingsFrame, DevicesAreHandedToTheCallsLayerAndSavedOnlyWhenChosenAnew) {
  open_group("Audio and video");
  choose("default", "default");  // the microphone box, first on the page
  EXPECT_FALSE(fs::exists(file("audio-devices.json")));
  // The microphone box still reads "default" after the first choice, so the same text finds it
  // again.
  choose("default", "USB Microphone");
  EXPECT_EQ(core::audio::selected_devices().input, "USB Microphone");
  // The output was never chosen and is saved as null, which keeps the default device.
  EXPECT_EQ(read_file(file("audio-devices.json")), R"({"input":"USB Microphone","output":null})");
  // A device that is gone from the list stays chosen and shown by name.
  inputs.clear();
  // The page draws from the list copied into the state at the last reading. Emptying `inputs`
  // alone would not change what is on screen.
  state().input_device_list.clear();
  driver().run_until_idle();
  EXPECT_TRUE(find_label("USB Microphone", ui::Role::ChoiceBox)) << testing::labels_text();
}

TEST_F(SettingsFrame, MessageTextCannotChangeWhileNotificationsAreOff) {
  open_group("Notifications");
  ASSERT_TRUE(driver().click_label("Desktop notifications about new messages"));
  driver().run_until_idle();
  EXPECT_FALSE(state().notify);
  EXPECT_EQ(read_file(file("appearance.json")), R"({"notify":false})");
  // The label can still be clicked, but the click must do nothing: the flag stays false and the
  // file gains no key for it.
  ASSERT_TRUE(driver().click_label("Show message text"));
  driver().run_until_idle();
  EXPECT_FALSE(state().notify_text);
  EXPECT_EQ(read_file(file("appearance.json")), R"({"notify":false})");
}

TEST_F(SettingsFrame, DoNotDisturbShowsLocalTimeAndSendsUtc) {
  // The driver's clock: 2024-03-05 14:07:00 UTC, local time one hour ahead.
  open_group("Notifications");
  EXPECT_FALSE(find_label("off")) << "no off button while it is not on";
  ASSERT_TRUE(driver().click_label("1 hour"));
  driver().run_until_idle();
  ASSERT_EQ(sent<BackendCommand::SetDoNotDisturb>().size(), 1u);
  // 14:07 UTC plus one hour is 15:07 UTC, and the label shows the same moment as 16:07 local time.
  EXPECT_EQ(sent<BackendCommand::SetDoNotDisturb>()[0].until, "2024-03-05T15:07:00Z");
  EXPECT_TRUE(find_label("On until 05.03 16:07 — on all devices.")) << testing::labels_text();
  shot("settings-window-notifications");

  ASSERT_TRUE(driver().click_label("until 8 am"));
  driver().run_until_idle();
  // It is 15:07 local time, so 8 am has passed today and the end falls on the next day: 08:00
  // local on 6 March is 07:00 UTC.
  EXPECT_EQ(sent<BackendCommand::SetDoNotDisturb>()[1].until, "2024-03-06T07:00:00Z");
  EXPECT_TRUE(find_label("On until 06.03 08:00 — on all devices.")) << testing::labels_text();

  ASSERT_TRUE(driver().click_label("off"));
  driver().run_until_idle();
  // Switching off sends the same command without an end time.
  EXPECT_EQ(sent<BackendCommand::SetDoNotDisturb>()[2].until, std::nullopt);
  EXPECT_FALSE(state().dnd_until);

  // An end that has passed is kept but shows as off.
  state().dnd_until = driver().clock().wall_now() - 1min;
  driver().run_until_idle();
  EXPECT_FALSE(find_label("off"));
  // Drawing does not clear an expired end; the window compares it with the clock instead.
  EXPECT_TRUE(state().dnd_until);
}

TEST_F(SettingsFrame, TheCallsDefaultFollowsTheNodeUntilTheUserChooses) {
  state().node_voice_encrypted_default = false;
  open_group("Security");
  // With no choice by the user, the box shows the node's default, which is false here.
  EXPECT_FALSE(find_label("Encrypt calls in new conversations", ui::Role::Checkbox)->selected);
  EXPECT_TRUE(find_label("Copy details for a report")) << testing::labels_text();
  shot("settings-window-security");
  ASSERT_TRUE(driver().click_label("Encrypt calls in new conversations"));
  driver().run_until_idle();
  EXPECT_EQ(state().voice_encrypted_default, true);
  EXPECT_FALSE(state().voice_unencrypted_default);
  EXPECT_EQ(read_file(file("appearance.json")), R"({"voice_encrypted_default":true})");
  state().node_voice_encrypted_default = false;
  driver().run_until_idle();
  // The node still says false, but the user's own choice now wins.
  EXPECT_TRUE(find_label("Encrypt calls in new conversations", ui::Role::Checkbox)->selected);

  ASSERT_TRUE(driver().click_label("Link previews in my messages"));
  driver().run_until_idle();
  EXPECT_TRUE(state().link_preview);
  // A later choice is added to the file without losing the earlier one.
  EXPECT_EQ(read_file(file("appearance.json")), R"({"link_preview":true,"voice_encrypted_default":true})");
}

TEST_F(SettingsFrame, TheDevicesGroupWaitsForTheList) {
  open_group("Devices");
  EXPECT_TRUE(find_label("The device list appears after you sign in.")) << testing::labels_text();
  // The pushed list is empty, yet the waiting text goes: what counts is that a list has arrived,
  // not that it has entries.
  push(backend::BackendEvent::Devices{});
  driver().run_until_idle();
  EXPECT_FALSE(find_label("The device list appears after you sign in."));
}

TEST_F(SettingsFrame, ATallGroupScrollsInsideTheWindow) {
  // The screen is made lower before the window opens. The group's content must then fit by
  // scrolling, with the group list still drawn beside it.
  driver().resize(1200, 420);
  open_group("Security");
  const auto window = find_label("Settings", ui::Role::Window);
  ASSERT_TRUE(window);
  EXPECT_LT(window->rect.height(), 420.0f) << "the window keeps inside the screen";
  EXPECT_TRUE(find_label("Profile", ui::Role::Selectable));
}

TEST_F(SettingsFrame, TheWindowKeepsItsSizeWhenItsCornerIsDragged) {
  open_group("Profile");
  const auto before = find_label("Settings", ui::Role::Window);
  ASSERT_TRUE(before);
  // Two units inside the corner, where a resizable window would be grabbed.
  const ui::Vec2 corner{before->rect.max.x - 2, before->rect.max.y - 2};
  driver().move_mouse(corner);
  // Each step of the drag gets a frame of its own, so that hovering, pressing, moving and
  // releasing are seen one after another.
  driver().run_frame();
  driver().press();
  driver().run_frame();
  driver().move_mouse({corner.x + 120, corner.y + 80});
  driver().run_frame();
  driver().release();
  driver().run_until_idle();
  const auto after = find_label("Settings", ui::Role::Window);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->rect.width(), before->rect.width());
  EXPECT_EQ(after->rect.height(), before->rect.height());
}

TEST_F(SettingsFrame, PaletteAndLanguageHoldAfterARestart) {
  open_group("Appearance");
  ASSERT_TRUE(driver().click_label("Slate"));
  driver().run_until_idle();
  choose("English", "Русский");

  // A new start in the same profiles folder: a fresh window, app and sign-in.
  i18n::set_language("en");
  // The language was set back to English just before, so Russian can only come from the saved
  // file.
  choose_start_language();
  EXPECT_EQ(i18n::current_language(), "ru");
  // Replaces the window and the app while the profiles folder stays, so the palette has to come
  // from the file saved before.
  start_driver({});
  sign_in();
  driver().run_until_idle();
  EXPECT_EQ(state().palette.name, "slate");
  EXPECT_EQ(ui::dark_style_record().panel_fill, ui::rgb(0x1E2226)) << "applied on the first frame";
  EXPECT_TRUE(find_label(i18n::tr("gui-app-render-home-sidebar-1"))) << testing::labels_text();
  // Rules out that the label was found merely because the text fell back to English.
  EXPECT_NE(std::string(i18n::tr("gui-app-render-home-sidebar-1")), "Menu");
}

TEST(DisplayNameEditor, SaveIsOfferedOnlyForAnotherName) {
  struct Case {
    std::optional<std::string> current;
    const char* typed;
    bool changed;
  };
  // Names are compared without outer spaces, and a blank entry equals having no name. So "Anna "
  // against "Anna" is no change, while an empty entry against "Anna" is one, since it removes the
  // name.
  const Case cases[] = {
      {"Anna", "Anna ", false}, {"Anna", "Anne", true}, {std::nullopt, "", false},
      {std::nullopt, "   ", false}, {std::nullopt, "Anna", true}, {"Anna", "", true},
  };
  for (const Case& c : cases) {
    UiState state;
    state.my_display_name = c.current;
    state.display_name_input = c.typed;
    EXPECT_EQ(display_name_changed(state), c.changed) << c.typed;
  }
}

// Adds nothing to the fixture; it gives the home menu tests a suite name of their own.
class HomeMenu : public SettingsFrame {};

TEST_F(HomeMenu, AsksForTheOwnAvatarOnceAndSendsTheNameWithItsSpaces) {
  ASSERT_TRUE(driver().click_label("Menu")) << testing::labels_text();
  // Several frames with the menu open would show an avatar request that was repeated on each
  // frame.
  driver().run_frames(5);
  ASSERT_EQ(sent<BackendCommand::FetchUserAvatar>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::FetchUserAvatar>()[0].user_id, state().user_id);
  EXPECT_FALSE(find_label("🗑 Remove avatar"));
  // Nothing is unread and the name is untouched, so both buttons start disabled. The lines below
  // supply a typed name and an unread count to enable them.
  EXPECT_FALSE(find_label("✔ Mark all as read")->enabled);
  EXPECT_FALSE(find_label("Save")->enabled);
  state().display_name_input = " Anna ";
  state().unread_counts[Uuid::random_v4()] = 3;
  driver().run_until_idle();
  shot("settings-window-home-menu");
  ASSERT_TRUE(driver().click_label("Save"));
  driver().run_until_idle();
  ASSERT_EQ(sent<BackendCommand::SetDisplayName>().size(), 1u);
  // Outer spaces are ignored when deciding whether Save is offered, but the name is sent exactly
  // as typed.
  EXPECT_EQ(sent<BackendCommand::SetDisplayName>()[0].name, " Anna ");
  ASSERT_TRUE(driver().click_label("✔ Mark all as read"));
  driver().run_until_idle();
  EXPECT_TRUE(state().unread_counts.empty());
}

TEST_F(HomeMenu, SettingsReadsTheDevicesAgainEachTimeEvenWhenTheWindowIsOpen) {
  inputs = {"Mic A"};
  open_from_menu();
  ASSERT_TRUE(state().settings_open);
  EXPECT_EQ(state().input_device_list, (std::vector<std::string>{"Mic A"}));
  inputs = {"Mic A", "Headset"};
  // The window was not closed in between, so the new reading comes from the menu entry and not
  // from the window changing from closed to open.
  open_from_menu();
  EXPECT_EQ(state().input_device_list, (std::vector<std::string>{"Mic A", "Headset"}));
  EXPECT_EQ(sent<BackendCommand::LoadDevices>().size(), 2u);
}

TEST_F(HomeMenu, HowItWorksOpensTheHelpWindow) {
  // Checked before the click, so that the window found afterwards must have been opened by the
  // menu entry.
  EXPECT_FALSE(find_label("How to use Tirna", ui::Role::Window));
  ASSERT_TRUE(driver().click_label("Menu")) << testing::labels_text();
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("❔ How it works"));
  driver().run_until_idle();
  EXPECT_TRUE(state().help_open);
  EXPECT_TRUE(find_label("How to use Tirna", ui::Role::Window)) << testing::labels_text();
  EXPECT_TRUE(find_label("1. Tell a friend your Tirna name"));
  shot("settings-window-help");
}

}  // namespace
}  // namespace tirna::gui::settings_tests
