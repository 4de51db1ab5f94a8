/*
 * Drives the call screens of the whole window with faked monitors, cameras and backend: a test
 * clicks labels or moves the mouse, runs frames, then compares the drawn labels, the window state
 * and the logged commands. The fixture signs in with two conversations and clears the command log,
 * so counts in a test start at zero. No real backend answers here, so a test pushes each backend
 * event itself or changes the shared capture sources by hand. State written directly needs a run
 * of frames before its labels are looked up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "gui_test_support.hpp"
#include "tirna/backend/room_videos.hpp"
#include "tirna/core/video/frame_channel.hpp"
#include "tirna/platform/capture/fake_screens.hpp"
#include "tirna/platform/capture/fake_v4l2.hpp"
#include "tirna/platform/capture/v4l2.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/style.hpp"

namespace tirna::gui::call_tests {
namespace {

namespace ui = platform::ui;
namespace capture = platform::capture;
using backend::BackendCommand;
using backend::BackendEvent;
using core::video::CaptureState;

// A solid picture of `width` × `height`.
std::shared_ptr<const common::Bytes> solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                           std::uint8_t b) {
  // Four bytes per pixel with full alpha, so a 64 × 36 picture holds 9216 bytes; the width and
  // height given with a tile must match the ones passed here.
  auto bytes = std::make_shared<common::Bytes>();
  for (std::uint32_t i = 0; i < width * height; ++i) bytes->insert(bytes->end(), {r, g, b, 255});
  return bytes;
}

class CallScreens : public testing::AppTest {
 protected:
  // The first pair are conversation ids, the second pair user ids. They share the names "boris"
  // and "vera" but never a value, so a test that mixes them up finds no participant or no room.
  const Uuid boris = Uuid::random_v4(), vera = Uuid::random_v4();
  const Uuid boris_id = Uuid::random_v4(), vera_id = Uuid::random_v4();
  // These sources are handed to the window with RoomJoined, so switching one on in a test is seen
  // by the window too.
  std::shared_ptr<CaptureState> camera = CaptureState::create(), screen = CaptureState::create_screen();
  // Keeps the receiving ends beyond SetUp, where they would otherwise be destroyed at the end of
  // each pass of the loop.
  std::vector<core::video::FrameReceiver> receivers;

  void SetUp() override {
    AppTest::SetUp();
    sign_in({{boris, "boris"}, {vera, "vera"}});
    state().help_open = false;
    state().selected_conversation = boris;
    state().user_display_names[boris_id] = "boris";
    state().user_display_names[vera_id] = "vera";
    capture::FakeScreens::Options screens;
    // The two sizes differ so that the choice labels built from them do too; the order fixes the
    // indices, Left 0 and Right 1.
    screens.monitors = {{"Left", std::nullopt, 1920, 1080}, {"Right", std::nullopt, 1280, 1024}};
    screens.picture = [](std::size_t) -> common::Result<capture::ScreenPicture> {
      // 2 × 2 pixels of four bytes make the 16 bytes.
      return capture::ScreenPicture{2, 2, common::Bytes(16, 255)};
    };
    app().desktop.screens = std::make_shared<capture::FakeScreens>(screens);
    // An empty node list means a system without any camera, which the test of the failing camera
    // relies on.
    app().desktop.cameras = capture::v4l2_cameras(std::make_shared<capture::FakeV4l2>(std::vector<capture::FakeV4l2Node>{}));
    app().desktop.redraw = [] {};
    // Goes over pointers to the two members, so the sinks are attached to the very sources the
    // tests use later.
    for (auto* source : {&camera, &screen}) {
      auto [sender, receiver] = core::video::make_frame_channel();
      (*source)->attach_sink(std::move(sender));
      receivers.push_back(std::move(receiver));
    }
    // The first frames may send commands of their own; clearing the log after them, not before,
    // keeps those out of the tests' counts.
    frames();
    log().commands.clear();
  }
  void frames() { driver().run_until_idle(); }
  // Runs the frames even when the label was not found, and reports that through the result.
  // Callers assert on it, since a missing label would otherwise pass as a click without effect.
  bool click(std::string_view label) {
    const bool found = driver().click_label(label);
    frames();
    return found;
  }

  // Joins boris's call, which shows a camera of boris and a screen of vera.
  void join_with_pictures() {
    ASSERT_TRUE(click("🎧 Join the room")) << testing::labels_text();
    auto tiles = std::make_shared<std::vector<core::video::VideoTile>>();
    tiles->push_back({boris_id, core::video::VideoSourceKind::Camera, {}, solid(64, 36, 40, 120, 200), 1, 64, 36});
    tiles->push_back({vera_id, core::video::VideoSourceKind::Screen, {}, solid(64, 48, 200, 160, 40), 1, 64, 48});
    // The join has to come before the update: it creates the joined state and its sources, and the
    // update then fills in the participants.
    push(BackendEvent::RoomJoined{std::make_shared<backend::RoomVideos>(tiles), camera, screen, boris});
    // Boris is connected, with level 900 and gain 0.5, which the strip shows as "boris 🔊 50%".
    // Vera is not connected yet and shows "vera ⏳", although a picture of her screen is already
    // there.
    push(BackendEvent::RoomUpdate{{{boris_id, 900, 0.5f, true}, {vera_id, 0, 1, false}}, boris, 0});
    driver().move_mouse({700, 650});  // off the buttons, so no hover text covers the pictures
    frames();
    // Drops the JoinRoom of the click above, so a test that counts commands sees only those it
    // causes after this helper.
    log().commands.clear();
  }
};

// Walks through one call from joining to closing. The window may show a waiting state at once, but
// only RoomJoined and RoomClosed move it on.
TEST_F(CallScreens, JoiningThenTheControlsSendTheirCommandsAndLeavingWaitsForTheBackend) {
  ASSERT_TRUE(click("🎧 Join the room")) << testing::labels_text();
  ASSERT_EQ(sent<BackendCommand::JoinRoom>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::JoinRoom>()[0].conversation, boris);
  const auto joining = ui::find_label("🎧 Joining…");
  ASSERT_TRUE(joining);
  EXPECT_FALSE(joining->enabled);
  EXPECT_TRUE(ui::find_label("you ⏳"));

  // No RoomUpdate follows this join, so the participant list is empty and the strip shows its
  // waiting text.
  push(BackendEvent::RoomJoined{std::make_shared<backend::RoomVideos>(), camera, screen, boris});
  frames();
  EXPECT_TRUE(ui::find_label("· nobody yet — waiting for the others")) << testing::labels_text();
  // The order matters: the microphone goes off first, then the sound goes off and on again.
  // Switching the sound also affects the microphone's state, so the last step must bring back
  // "off", not "on".
  ASSERT_TRUE(click("🎤 Microphone"));
  ASSERT_TRUE(click("🎧 Sound"));
  EXPECT_TRUE(ui::find_label("🔇 Microphone off"));
  ASSERT_TRUE(click("🔇 Sound off"));
  EXPECT_TRUE(ui::find_label("🔇 Microphone off")) << "it was off before the sound went off";
  // One SetMuted for three clicks: switching the sound sends SetDeafened alone, even though it
  // touches the microphone's state as well.
  ASSERT_EQ(sent<BackendCommand::SetMuted>().size(), 1u);
  EXPECT_TRUE(sent<BackendCommand::SetMuted>()[0].muted);
  ASSERT_EQ(sent<BackendCommand::SetDeafened>().size(), 2u);
  EXPECT_FALSE(sent<BackendCommand::SetDeafened>()[1].deafened);

  ASSERT_TRUE(click("📴 Leave the room"));
  EXPECT_EQ(sent<BackendCommand::LeaveRoom>().size(), 1u);
  EXPECT_TRUE(state().room) << "the record stays until the backend reports the room closed";
  push(BackendEvent::RoomClosed{std::nullopt, boris});
  frames();
  EXPECT_FALSE(state().room);
  EXPECT_TRUE(ui::find_label("🎧 Join the room"));
}

// The selected conversation is boris while the room belongs to vera, so the join button is offered
// despite a joined room. Exactly one command may go out, which rules out a LeaveRoom before the
// join. The local record is replaced at once, without waiting for an event.
TEST_F(CallScreens, JoiningFromAnotherConversationsRoomSendsOnlyTheJoin) {
  state().room.emplace();
  state().room->conversation_id = vera;
  state().room->joined = true;
  state().room->muted = true;
  frames();
  ASSERT_TRUE(ui::find_label("🎧 Join the room"));
  ASSERT_TRUE(click("🎧 Join the room"));
  ASSERT_EQ(log().commands.size(), 1u);
  ASSERT_EQ(sent<BackendCommand::JoinRoom>().size(), 1u);
  ASSERT_TRUE(state().room);
  EXPECT_EQ(state().room->conversation_id, boris);
  EXPECT_FALSE(state().room->joined);
  EXPECT_FALSE(state().room->muted) << "a fresh record";
}

TEST_F(CallScreens, TheStripNamesParticipantsWithVolumesAndTellsTheCallsEncryption) {
  join_with_pictures();
  EXPECT_TRUE(ui::find_label("boris 🔊 50%")) << testing::labels_text();
  EXPECT_TRUE(ui::find_label("vera ⏳"));
  EXPECT_TRUE(ui::find_label("Encrypted"));
  // The room has not stated its own encryption so far, so the conversation's setting decides the
  // pill.
  state().voice_unencrypted.insert(boris);
  frames();
  EXPECT_TRUE(ui::find_label("Not encrypted"));
  state().room->encrypted = true;
  frames();
  EXPECT_TRUE(ui::find_label("Encrypted")) << "the room's own word wins";

  // Outside the room the strip lists who is in it.
  state().room.reset();
  // Without a room its word is gone too, and the entry for boris in voice_unencrypted decides
  // again.
  state().recent_users[boris] = {vera_id};
  frames();
  EXPECT_TRUE(ui::find_label("· vera")) << testing::labels_text();
  EXPECT_TRUE(ui::find_label("Not encrypted"));
}

TEST_F(CallScreens, TheVolumePopupMovesInStepsOfFiveAndSendsEachChange) {
  join_with_pictures();
  ASSERT_TRUE(click("boris 🔊 50%"));
  EXPECT_TRUE(ui::find_label("Volume: boris")) << testing::labels_text();
  const auto slider = ui::find_label("50 %", ui::Role::Slider);
  ASSERT_TRUE(slider) << testing::labels_text();
  testing::write_shot(driver(), "call-volume");
  driver().move_mouse(slider->rect.center());
  driver().press();
  // Two moves within one press: the first to a point inside the slider, the second 40 past its
  // right end, where the value must stop at full volume.
  driver().move_mouse({slider->rect.min.x + slider->rect.width() * 0.62f, slider->rect.center().y});
  driver().move_mouse({slider->rect.max.x + 40, slider->rect.center().y});
  driver().release();
  frames();
  const auto volumes = sent<BackendCommand::SetPeerVolume>();
  ASSERT_FALSE(volumes.empty());
  for (const auto& v : volumes) {
    EXPECT_EQ(v.user, boris_id);
    const float percent = v.gain * 100;
    // Compares with the nearest multiple of five: a gain of 0.62 gives 62 against 60 and fails,
    // 0.6 gives 60 against 60. The tolerance only absorbs float rounding.
    EXPECT_NEAR(percent, 5 * std::round(percent / 5), 1e-3) << v.gain;
  }
  EXPECT_FLOAT_EQ(volumes.back().gain, 1.0f) << "never above full volume";
  EXPECT_FLOAT_EQ(state().room->participants[0].gain, 1.0f) << "the strip follows at once";

  // An update the room sent before the change reached it still carries the old volume.
  push(BackendEvent::RoomUpdate{{{boris_id, 900, 0.5f, true}, {vera_id, 0, 1, false}}, boris, 0});
  frames();
  EXPECT_FLOAT_EQ(state().room->participants[0].gain, 1.0f) << "the window's change stays the newest";
  // Full volume has no percentage behind the mark, so the earlier "50%" must be gone from the
  // label.
  EXPECT_TRUE(ui::find_label("boris 🔊")) << testing::labels_text();
}

TEST_F(CallScreens, TheVideoAreaShowsTheScreenLargeFocusesOnClickAndGoesFullScreen) {
  join_with_pictures();
  // The reference holds only as long as the room record is not replaced, so nothing in this test
  // may join, leave or reset the room.
  CallView& room = *state().room;
  EXPECT_EQ(room.video_textures.size(), 2u);
  // The user has no camera in the pictures and gets a placeholder. Boris has one and needs none;
  // vera has none but is not connected.
  EXPECT_TRUE(ui::find_label("Camera off: You")) << testing::labels_text();
  EXPECT_FALSE(ui::find_label("Camera off: boris"));
  EXPECT_FALSE(ui::find_label("Camera off: vera")) << "only the connected get a placeholder";
  // Set directly instead of through an update, which leaves everything else about the room as it
  // was.
  state().room->participants[1].heard_recently = true;
  frames();
  EXPECT_TRUE(ui::find_label("Camera off: vera")) << "a screen is no camera";
  testing::write_shot(driver(), "call-view");

  const auto button = ui::find_label("Full screen");
  ASSERT_TRUE(button) << testing::labels_text();
  // The main tile (vera's screen) starts at the area's left edge and fills its height.
  const ui::Vec2 on_main{button->rect.min.x - 600, button->rect.max.y + 40};
  driver().click(on_main);
  frames();
  // Vera's screen was already the main tile by the automatic choice, yet the click still records
  // it as an explicit focus.
  EXPECT_EQ(room.focused_tile, (TileKey{vera_id, 1}));
  driver().click(on_main);
  frames();
  EXPECT_FALSE(room.focused_tile) << "a second click returns to the automatic choice";

  // The handle under the area: a drag sets the height, a click goes back to the automatic one.
  room.video_height = 200;
  frames();
  // The area's top lies 10 above the button; its frame keeps the style's item spacing below the
  // 200 points, and the 8-high handle follows after that spacing again.
  const float handle_y = ui::find_label("Full screen")->rect.min.y - 10 + 200 + 2 * ui::style().item_spacing.y + 4;
  driver().move_mouse({on_main.x, handle_y});
  driver().press();
  driver().move_mouse({on_main.x, handle_y + 30});
  driver().move_mouse({on_main.x, handle_y + 60});
  driver().release();
  frames();
  ASSERT_TRUE(room.video_height);
  // The drag covers 60 in two moves, so 200 becomes 260.
  EXPECT_NEAR(*room.video_height, 260, 1);
  // The handle moved along with the drag, so it is now 60 lower. A press and release there without
  // movement counts as a click and clears the chosen height.
  driver().click({on_main.x, handle_y + 60});
  frames();
  EXPECT_FALSE(room.video_height);

  driver().click(ui::find_label("Full screen")->rect.center());
  frames();
  EXPECT_TRUE(room.video_fullscreen);
  EXPECT_TRUE(ui::find_label("Exit full screen (Esc)"));
  testing::write_shot(driver(), "call-fullscreen");
  // Full screen has two ways out, Escape here and the button below, and both must reset the same
  // flag.
  driver().key(ui::Key::Escape);
  frames();
  EXPECT_FALSE(room.video_fullscreen);
  ASSERT_TRUE(click("Full screen"));
  ASSERT_TRUE(click("Exit full screen (Esc)"));
  EXPECT_FALSE(room.video_fullscreen);
}

TEST_F(CallScreens, UntickingEncryptCallsSendsNothingUntilConfirmed) {
  ASSERT_TRUE(click("More")) << testing::labels_text();
  ASSERT_TRUE(click("Encrypt calls"));
  EXPECT_TRUE(log().commands.empty());
  EXPECT_TRUE(ui::find_label("Turn off call encryption?")) << testing::labels_text();
  testing::write_shot(driver(), "call-encryption-confirm");
  ASSERT_TRUE(click("Cancel"));
  EXPECT_FALSE(state().voice_off_confirm);
  // Escape comes when no confirmation is pending any more, and must not send the switch either.
  driver().key(ui::Key::Escape);
  frames();
  EXPECT_TRUE(log().commands.empty());

  ASSERT_TRUE(click("More"));
  ASSERT_TRUE(click("Encrypt calls"));
  state().selected_conversation = vera;  // the dialog keeps the conversation it was opened for
  frames();
  ASSERT_TRUE(click("Turn off"));
  const auto switches = sent<BackendCommand::SetCallEncryption>();
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_FALSE(switches[0].encrypted);
  EXPECT_EQ(switches[0].conversation, boris);
  EXPECT_FALSE(state().voice_off_confirm);

  // Ticking it again needs no confirmation.
  state().selected_conversation = boris;
  // Marks the conversation as unencrypted by hand, so that the next click on the entry ticks it.
  state().voice_unencrypted.insert(boris);
  frames();
  ASSERT_TRUE(click("More"));
  ASSERT_TRUE(click("Encrypt calls"));
  // The count includes the confirmed switch from before; index 1 is the new command, sent without
  // a dialog.
  ASSERT_EQ(sent<BackendCommand::SetCallEncryption>().size(), 2u);
  EXPECT_TRUE(sent<BackendCommand::SetCallEncryption>()[1].encrypted);
}

// A conversation listed in channel_servers is a channel of that server. The right to manage is
// looked up by server, not by conversation, and a missing entry counts as no right.
TEST_F(CallScreens, EncryptCallsIsReadOnlyInAChannelTheUserMayNotManage) {
  const Uuid server = Uuid::random_v4();
  state().channel_servers[vera] = server;
  state().selected_conversation = vera;
  frames();
  ASSERT_TRUE(click("More"));
  const auto entry = ui::find_label("Encrypt calls");
  ASSERT_TRUE(entry) << testing::labels_text();
  EXPECT_FALSE(entry->enabled);
  // The result is ignored on purpose: what matters is that clicking the disabled entry opens no
  // confirmation.
  click("Encrypt calls");
  EXPECT_FALSE(state().voice_off_confirm);
  state().can_manage_channels[server] = true;
  frames();
  EXPECT_TRUE(ui::find_label("Encrypt calls")->enabled);
}

TEST_F(CallScreens, ACameraThatCannotStartIsSwitchedOffWithItsReason) {
  join_with_pictures();
  ASSERT_TRUE(click("📷 Camera")) << testing::labels_text();
  ASSERT_FALSE(sent<BackendCommand::SetCamera>().empty());
  EXPECT_TRUE(sent<BackendCommand::SetCamera>()[0].on);
  // The fake system has no camera: the thread leaves its reason, which a later frame shows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!state().room->camera_error && std::chrono::steady_clock::now() < deadline) driver().run_frame();
  // The loop ends on the reason or after 30 seconds, so this assertion tells the two apart and a
  // silent capture thread fails the test instead of hanging it.
  ASSERT_TRUE(state().room->camera_error);
  frames();
  // The second command comes without a click: the window itself takes the camera back after the
  // failure, so the backend does not go on expecting pictures.
  ASSERT_EQ(sent<BackendCommand::SetCamera>().size(), 2u);
  EXPECT_FALSE(sent<BackendCommand::SetCamera>()[1].on);
  EXPECT_FALSE(state().room->camera_capture);
  bool shown = false;
  // Only the fixed beginning is compared, as the rest is the reason left by the capture.
  for (const auto& label : ui::frame_labels()) shown |= label.text.starts_with("The camera did not start: ");
  EXPECT_TRUE(shown) << testing::labels_text();
}

TEST_F(CallScreens, ScreenSharingOffersTheMonitorsAndStopsOnAClick) {
  join_with_pictures();
  EXPECT_TRUE(ui::find_label("Left (1920×1080)", ui::Role::ChoiceBox)) << testing::labels_text();
  // The first click opens the choice at its current entry, the second picks the other monitor from
  // the list.
  ASSERT_TRUE(click("Left (1920×1080)"));
  ASSERT_TRUE(click("Right (1280×1024)"));
  EXPECT_EQ(state().room->screen_monitor, 1u);
  ASSERT_TRUE(click("🖥 Share screen"));
  ASSERT_EQ(sent<BackendCommand::SetScreenShare>().size(), 1u);
  EXPECT_TRUE(sent<BackendCommand::SetScreenShare>()[0].sharing);
  // The window starts its capture along with the command, before the source is switched on.
  EXPECT_TRUE(state().room->screen_capture);
  screen->set_on(true);  // as the backend does on the command
  frames();
  EXPECT_FALSE(ui::find_label("Left (1920×1080)", ui::Role::ChoiceBox)) << "no monitor choice while sharing";
  ASSERT_TRUE(click("⏹ Stop sharing")) << testing::labels_text();
  EXPECT_FALSE(state().room->screen_capture);
  ASSERT_EQ(sent<BackendCommand::SetScreenShare>().size(), 2u);
  EXPECT_FALSE(sent<BackendCommand::SetScreenShare>()[1].sharing);
}

TEST_F(CallScreens, ARoomReplacedByTheBackendStopsTheCaptureOfTheOldOne) {
  join_with_pictures();
  ASSERT_TRUE(click("🖥 Share screen"));
  screen->set_on(true);
  frames();
  ASSERT_TRUE(state().room->screen_capture);
  ASSERT_FALSE(state().room->video_textures.empty());

  // After a change of the call's encryption the backend joins again with new sources.
  auto new_camera = CaptureState::create(), new_screen = CaptureState::create_screen();
  push(BackendEvent::RoomJoined{std::make_shared<backend::RoomVideos>(), new_camera, new_screen, boris});
  // A single frame has to be enough to drop everything that belonged to the old room.
  driver().run_frame();
  EXPECT_FALSE(state().room->screen_capture) << "the thread fed the old room's source";
  EXPECT_FALSE(state().room->camera_capture);
  EXPECT_TRUE(state().room->video_textures.empty());
  // Compares the pointers: the record must hold the new source itself, or a later capture would
  // feed the old one.
  EXPECT_EQ(state().room->screen, new_screen);
  // No RoomUpdate has arrived for the new join, so what the old room reported no longer counts.
  EXPECT_FALSE(state().room->status_known);
}

}  // namespace
}  // namespace tirna::gui::call_tests
