/*
 * Checks the rules behind the call screens as plain functions, without a window or backend: which
 * tile is large, which are small, how high the video area is, when textures are uploaded, what the
 * strip shows and how microphone and sound depend on each other. Most tests feed made-up records
 * or participants in and compare the returned value. A few functions also change what they are
 * given, such as the focus, the texture map or the room, and there the state afterwards is checked
 * too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "call/call_controls.hpp"
#include "call/call_layout.hpp"
#include "call/call_strip.hpp"
#include "call/participant_volume.hpp"
#include "call/video_textures.hpp"

namespace tirna::gui::call_tests {
namespace {

using backend::BackendCommand;
using backend::RoomParticipant;

// Random ids have no fixed order, so expected lists must follow from the order of the input, never
// from sorting by id. A default Uuid() stands for the user's own tiles.
const Uuid kAnna = Uuid::random_v4(), kBoris = Uuid::random_v4(), kVera = Uuid::random_v4();
constexpr std::uint8_t kScreen = 1;

// The 16 bytes fit the 2 × 2 pixels at four bytes each. Only tests about uploads care about the
// generation; the others use the default.
VideoRecord picture(Uuid user, std::uint8_t kind, std::uint64_t generation = 1) {
  return {{user, kind}, std::make_shared<const common::Bytes>(16, 0), generation, 2, 2};
}

// A focus counts only while its tile has a texture; without one it is cleared. With a texture but
// no picture in this frame the focus is kept, while the automatic choice fills in as the main
// tile.
TEST(CallTiles, TheMainTileIsTheFocusedOneElseTheFirstThatIsNoCamera) {
  const TileKey boris_camera{kBoris, kCameraKind}, vera_screen{kVera, kScreen}, own{Uuid(), kCameraKind};
  struct Case {
    const char* what;
    std::vector<VideoRecord> records;
    std::optional<TileKey> focused;
    bool focused_has_texture;
    std::optional<TileKey> main;
    bool focus_was_set;
    std::optional<TileKey> focused_after;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, std::nullopt, false, std::nullopt, false, std::nullopt},
      {"cameras only: the first", {picture(Uuid(), kCameraKind), picture(kBoris, kCameraKind)}, std::nullopt, false,
       own, false, std::nullopt},
      {"a screen listed after a camera", {picture(kBoris, kCameraKind), picture(kVera, kScreen)}, std::nullopt, false,
       vera_screen, false, std::nullopt},
      {"focused and present", {picture(kBoris, kCameraKind), picture(kVera, kScreen)}, boris_camera, true,
       boris_camera, true, boris_camera},
      {"focused without texture is forgotten", {picture(kBoris, kCameraKind), picture(kVera, kScreen)}, boris_camera,
       false, vera_screen, false, std::nullopt},
      {"focused with texture but no picture this frame", {picture(kVera, kScreen)}, boris_camera, true, vera_screen,
       true, boris_camera},
  };
  for (const Case& c : cases) {
    // A copy, because choose_main_tile may clear the focus it is given and the case itself is
    // const.
    std::optional<TileKey> focused = c.focused;
    const MainTileChoice choice = choose_main_tile(c.records, focused, c.focused_has_texture);
    EXPECT_EQ(choice.main, c.main) << c.what;
    EXPECT_EQ(choice.focus_was_set, c.focus_was_set) << c.what;
    EXPECT_EQ(focused, c.focused_after) << c.what;
  }
}

TEST(CallTiles, SmallTilesAreTheOtherPicturesThenPlaceholdersForWhoHasNoCamera) {
  // Anna is not connected, so she must not appear in any of the expected lists.
  const std::vector<RoomParticipant> participants = {
      {kBoris, 0, 1, true}, {kVera, 0, 1, true}, {kAnna, 0, 1, false}};
  // One remote camera, no own camera: the user's placeholder and the connected one without camera.
  const std::vector<VideoRecord> one_camera = {picture(kBoris, kCameraKind)};
  // Boris's camera is the main tile and so is left out of the small ones. He has a camera and
  // needs no placeholder, which leaves the user and vera.
  EXPECT_EQ(small_tiles(one_camera, TileKey{kBoris, kCameraKind}, participants),
            (std::vector<TileKey>{{Uuid(), kPlaceholderKind}, {kVera, kPlaceholderKind}}));
  // A screen is no camera: its sharer still gets a placeholder; the own camera needs none.
  const std::vector<VideoRecord> screen_and_own = {picture(Uuid(), kCameraKind), picture(kBoris, kScreen)};
  // Real pictures come first, then placeholders in the order of the participants. Boris's shared
  // screen is the main tile, but he still lacks a camera.
  EXPECT_EQ(small_tiles(screen_and_own, TileKey{kBoris, kScreen}, participants),
            (std::vector<TileKey>{{Uuid(), kCameraKind}, {kBoris, kPlaceholderKind}, {kVera, kPlaceholderKind}}));
  // Even an empty room yields one tile, the user's own placeholder.
  EXPECT_EQ(small_tiles({}, std::nullopt, {}), (std::vector<TileKey>{{Uuid(), kPlaceholderKind}}));
}

// The flag in the middle is the focus_was_set that choose_main_tile returns. It separates a focus
// still in force from one that has been dropped, which a click must set anew.
TEST(CallTiles, AClickFocusesATileAndASecondClickOnTheFocusedOneReturnsToTheAutomaticChoice) {
  const TileKey a{kBoris, kCameraKind}, b{kVera, kCameraKind};
  EXPECT_EQ(focus_after_click(std::nullopt, false, a), a);
  EXPECT_EQ(focus_after_click(a, true, a), std::nullopt);
  EXPECT_EQ(focus_after_click(a, true, b), b);
  EXPECT_EQ(focus_after_click(a, false, a), a) << "a focus that was forgotten this frame is set again";
}

TEST(CallTiles, SpeakingMeansConnectedAndStrictlyAbove300) {
  // Exactly 300 is still silence and 300.5 is speech; anna's 900 does not count without a
  // connection.
  EXPECT_EQ(speaking_users({{kBoris, 300.0f, 1, true}, {kVera, 300.5f, 1, true}, {kAnna, 900, 1, false}}),
            std::vector<Uuid>{kVera});
}

TEST(CallVideoArea, TheHeightIsTheMainTilesAtFullWidthKeptWithinItsBounds) {
  // The aspect is height divided by width, so 720 / 1280 is 0.5625, and small tells whether a row
  // of small tiles needs its 98 as well.
  struct Case {
    float width, height;
    std::optional<float> chosen;
    std::optional<float> aspect;
    bool small;
    float expected;
  };
  // The upper bound is the smaller of height − 220 and 0.62 × height, but at least 110. For a
  // height of 2000 it is 1240, so the chosen 700 stands; for 1000 it is 620, which cuts the chosen
  // 900.
  const std::vector<Case> cases = {
      {800, 2000, std::nullopt, 720.0f / 1280, true, 548},     // 800 × 0.5625 + 98
      {800, 2000, std::nullopt, 720.0f / 1280, false, 450},
      {800, 600, std::nullopt, 720.0f / 1280, true, 372},      // min(600 − 220, 0.62 × 600)
      {800, 300, std::nullopt, 720.0f / 1280, true, 110},      // the bound is never under 110
      {800, 2000, std::nullopt, std::nullopt, true, 110},      // no main tile
      {800, 2000, 50.0f, 720.0f / 1280, true, 110},            // a chosen height is clamped too
      {800, 2000, 700.0f, 720.0f / 1280, true, 700},
      {800, 1000, 900.0f, 720.0f / 1280, true, 620},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(video_area_height(c.width, c.height, c.chosen, c.aspect, c.small), c.expected)
        << c.width << "×" << c.height;
  // Without a known picture size the area assumes 16:9.
  EXPECT_FLOAT_EQ(picture_aspect(std::nullopt), 0.5625f);
  EXPECT_FLOAT_EQ(picture_aspect(platform::ui::Vec2{0, 10}), 10.0f) << "a zero width counts as 1";
}

TEST(CallVideoArea, TexturesAreUploadedOnlyForANewPictureGeneration) {
  VideoTextures textures;
  std::vector<TileKey> uploaded;
  bool refuse = false;
  // Stands in for the graphics upload: it notes the key of each accepted picture, and with refuse
  // set it reports failure without noting anything.
  const UploadPicture upload = [&](const VideoRecord& r, platform::ui::Texture&) {
    if (refuse) return false;
    uploaded.push_back(r.key);
    return true;
  };
  std::vector<VideoRecord> records = {picture(kBoris, kCameraKind, 7), picture(kVera, kScreen, 3)};
  // The result counts the uploads made, not the textures held.
  EXPECT_EQ(sync_video_textures(textures, records, upload), 2u);
  EXPECT_EQ(sync_video_textures(textures, records, upload), 0u) << "unchanged pictures cost no upload";
  records[1].generation = 4;
  uploaded.clear();
  EXPECT_EQ(sync_video_textures(textures, records, upload), 1u);
  EXPECT_EQ(uploaded, (std::vector<TileKey>{{kVera, kScreen}}));
  EXPECT_EQ(textures.at({kVera, kScreen}).generation, 4u);

  // After this vera's screen is at index 0, which the change of its generation further down relies
  // on.
  records.erase(records.begin());
  EXPECT_EQ(sync_video_textures(textures, records, upload), 0u);
  EXPECT_FALSE(textures.contains({kBoris, kCameraKind})) << "a picture that went takes its texture along";

  // Covers both kinds of failure in one call: anna's picture is new, vera's goes from generation 4
  // to 5.
  refuse = true;
  records.push_back(picture(kAnna, kCameraKind, 1));
  records[0].generation = 5;
  EXPECT_EQ(sync_video_textures(textures, records, upload), 0u);
  EXPECT_FALSE(textures.contains({kAnna, kCameraKind})) << "a picture that cannot be uploaded gets no texture";
  EXPECT_EQ(textures.at({kVera, kScreen}).generation, 4u) << "and a failed update keeps the old generation";
}

TEST(CallTiles, ArrangementRadiusAndSpeakingFrame) {
  // 16:9 with others in 800 × 400: 450 > 302, beside, the main tile 630 wide.
  TileArrangement a = arrange_tiles(800, 400, 0.5625f, true);
  EXPECT_TRUE(a.beside);
  EXPECT_FLOAT_EQ(a.main_width, 630);
  // The row of small tiles needs 98, which leaves 602 here and 302 in the case before. The
  // full-width height of 450 fits into 602, so the small tiles go below and the main tile keeps
  // all 800.
  a = arrange_tiles(800, 700, 0.5625f, true);
  EXPECT_FALSE(a.beside);
  EXPECT_FLOAT_EQ(a.main_width, 800);
  // At full width the tile would be 450 high, more than the 300 available.
  a = arrange_tiles(800, 300, 0.5625f, false);
  EXPECT_FLOAT_EQ(a.main_height, 300) << "without others the height limits alone";
  // Both widths are 92 divided by the aspect: 92 / 1.5 is about 61.3 and 92 / 0.5625 about 163.6.
  EXPECT_NEAR(strip_tile_size(1.5f).x, 61.3f, 0.1f);
  EXPECT_NEAR(strip_tile_size(0.5625f).x, 163.6f, 0.1f);
  EXPECT_FLOAT_EQ(side_column_width(1200, 630), 328);

  // The pairs fit 0.28 × height held between 14 and 40: 100 gives 28, 40 would give 11.2 and is
  // raised to 14, 200 would give 56 and is cut to 40.
  for (const auto& [height, radius] : std::vector<std::pair<float, float>>{{100, 28}, {40, 14}, {10, 14}, {200, 40}})
    EXPECT_FLOAT_EQ(avatar_radius(height), radius) << height;

  const platform::ui::Rect tile{{10, 10}, {110, 70}};
  // The frame lies 1.5 inside or outside the tile's edge, so the left edge at 10 becomes 11.5 or
  // 8.5 and the bottom at 70 becomes 68.5 or 71.5.
  const auto inside = speaking_frame_rect(tile, true), outside = speaking_frame_rect(tile, false);
  EXPECT_FLOAT_EQ(inside.min.x, 11.5f);
  EXPECT_FLOAT_EQ(inside.max.y, 68.5f);
  EXPECT_FLOAT_EQ(outside.min.x, 8.5f);
  EXPECT_FLOAT_EQ(outside.max.y, 71.5f);
}

TEST(CallStrip, MarksVolumesAndThePill) {
  // A missing connection outranks the level: 900 would count as speech but still shows the
  // hourglass.
  EXPECT_EQ(own_call_mark(false, 900), " ⏳");
  EXPECT_EQ(own_call_mark(true, 300), "");
  EXPECT_EQ(own_call_mark(true, 300.5f), " 🎤");
  EXPECT_EQ(participant_call_mark({kBoris, 900, 1, false}), " ⏳");
  EXPECT_EQ(participant_call_mark({kBoris, 301, 1, true}), " 🔊");
  EXPECT_EQ(participant_call_mark({kBoris, 300, 1, true}), "");
  EXPECT_EQ(volume_suffix(0.5f), " 50%");
  // 0.125 is exact in binary, so this is a true half: 12.5 becomes 13, where rounding to even
  // would give 12.
  EXPECT_EQ(volume_suffix(0.125f), " 13%") << "halves away from zero";
  EXPECT_EQ(volume_suffix(1.0f), "");
  EXPECT_EQ(volume_suffix(1.5f), "");
  EXPECT_EQ(volume_percent(0.73f), 73);
  EXPECT_EQ(volume_percent(1.4f), 100) << "the slider never shows more than 100";
  // The first argument is the room's own word and may be absent; only then does the second, the
  // conversation's setting, decide.
  EXPECT_TRUE(strip_shows_encrypted(true, false)) << "the room's word over the conversation's setting";
  EXPECT_FALSE(strip_shows_encrypted(std::nullopt, false));
  EXPECT_FALSE(strip_shows_encrypted(false, true));
}

// Switching the sound off also turns the microphone off, and switching it on restores what the
// microphone was before. Each step names the control used and both flags expected after it.
TEST(CallControls, MicrophoneAndSoundRememberEachOther) {
  struct Step {
    bool deafen;  // else the microphone
    bool muted, deafened;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"mute, deafen, undeafen: the microphone stays off", {{false, true, false}, {true, true, true}, {true, true, false}}},
      {"deafen with the microphone on, undeafen: it comes back", {{true, true, true}, {true, false, false}}},
      {"the microphone on while deafened brings the sound back", {{true, true, true}, {false, false, false}}},
  };
  for (const Case& c : cases) {
    // A fresh room for each case, since the remembered microphone state would otherwise carry
    // over.
    CallView room;
    std::vector<BackendCommand> sent;
    const CommandSender send = [&](BackendCommand command) { sent.push_back(std::move(command)); };
    for (const Step& step : c.steps) {
      step.deafen ? toggle_deafened(room, send) : toggle_muted(room, send);
      EXPECT_EQ(room.muted, step.muted) << c.what;
      EXPECT_EQ(room.deafened, step.deafened) << c.what;
      // Stops the test before back() is called on an empty list.
      ASSERT_FALSE(sent.empty());
      if (step.deafen)
        EXPECT_EQ(std::get<BackendCommand::SetDeafened>(sent.back().value).deafened, step.deafened) << c.what;
      else
        EXPECT_EQ(std::get<BackendCommand::SetMuted>(sent.back().value).muted, step.muted) << c.what;
    }
    // The loop looks only at the latest command, so this count is what catches an extra one: each
    // step sends exactly one, even when it changes both flags.
    EXPECT_EQ(sent.size(), c.steps.size()) << c.what;
  }
}

}  // namespace
}  // namespace tirna::gui::call_tests
