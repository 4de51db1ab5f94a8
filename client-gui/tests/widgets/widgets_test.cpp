// The drawn widgets under the frame driver: the choice box, the block button, the call mark and
// the typing dots.

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "frame_driver_test.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/image.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/style.hpp"
#include "widgets/block_button.hpp"
#include "widgets/choice_box.hpp"
#include "widgets/typing_dots.hpp"
#include "widgets/voice_mark.hpp"

namespace tirna::gui::widgets_tests {
namespace {

namespace ui = platform::ui;
using core::voice::MediaQuality;

// Draws small widgets under the frame driver and checks what clicks, hovering and the passing of
// time do to them; typing_dots is also checked as a plain function. A test usually hands its
// contents to draw(), which runs until idle, then acts on labels and looks at the result. The
// contents capture test variables by reference, so a value changed by a click or by the test shows
// up in the next frame.
class Widgets : public testing::FrameDriverTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(i18n::set_language("en"));
    // This override replaces the base SetUp, which runs only because it is called here.
    FrameDriverTest::SetUp();
  }
  void draw(std::function<void()> contents) {
    // The contents are moved into the stored callback, so they outlive this call; whatever they
    // capture by reference has to stay alive while frames are drawn.
    driver().set_frame([contents = std::move(contents)] { ui::central_panel(contents); });
    driver().run_until_idle();
  }
  // A failed ASSERT returns from this helper only, so the test carries on after a missed click.
  void click(std::string_view label) { ASSERT_TRUE(driver().click_label(label)) << label; }
};

TEST_F(Widgets, AChoiceBoxReportsAChangeOnlyForAnotherOption) {
  const std::vector<std::string> devices = {"Built-in Audio Analog Stereo", "USB Headset with a long long name"};
  std::string chosen;  // empty: the default device
  int changes = 0;
  draw([&] {
    ui::horizontal([&] {
      ui::label("Microphone:");
      choice_combo("mic", 300.0f, chosen.empty() ? "default" : chosen, [&] {
        // choice_option writes the picked value into chosen and returns whether it changed, so
        // adding the results counts changes.
        changes += choice_option(chosen, std::string(), "default");
        for (const std::string& d : devices) changes += choice_option(chosen, d, d);
      });
    });
  });
  click("default");
  // The click only opens the popup; its rows can be found once further frames have run.
  driver().run_until_idle();
  ASSERT_TRUE(ui::find_label(devices[1], ui::Role::MenuItem));
  click(devices[1]);
  EXPECT_EQ(chosen, devices[1]);
  EXPECT_EQ(changes, 1);
  driver().run_until_idle();
  EXPECT_FALSE(ui::find_label(devices[0], ui::Role::MenuItem)) << "the popup closes after a choice";

  click(devices[1]);  // open again: the button now shows the choice
  driver().run_until_idle();
  // The device name now stands on both the button and its row, so the role tells them apart.
  const auto current = ui::find_label(devices[1], ui::Role::MenuItem);
  ASSERT_TRUE(current);
  EXPECT_TRUE(current->selected);
  const auto button = ui::find_label(devices[1], ui::Role::ChoiceBox);
  ASSERT_TRUE(button);
  EXPECT_GE(current->rect.width(), button->rect.width() - 1) << "the popup is at least as wide as the button";
  // Clicks the row by position, because its label also belongs to the button.
  driver().click(current->rect.center());
  EXPECT_EQ(changes, 1) << "the current option changes nothing";
  EXPECT_EQ(chosen, devices[1]);
}

TEST_F(Widgets, TheQualityPickerCallsItsSetterOnlyOnAChange) {
  MediaQuality quality = MediaQuality::Medium;
  std::vector<MediaQuality> set;
  // The setter only records the call and quality stays Medium. The button therefore still reads
  // "medium" when click_row opens the popup for the second time.
  draw([&] { quality_picker("quality-video", quality, [&](MediaQuality q) { set.push_back(q); }); });
  const auto click_row = [&](const char* text) {
    click("medium");  // the button, which opens the popup
    driver().run_until_idle();
    const auto row = ui::find_label(text, ui::Role::MenuItem);
    ASSERT_TRUE(row) << text;
    driver().click(row->rect.center());
    driver().run_until_idle();
  };
  click_row("medium");  // the current level
  EXPECT_TRUE(set.empty());
  click_row("high");
  EXPECT_EQ(set, std::vector<MediaQuality>{MediaQuality::High});
}

TEST_F(Widgets, ChoiceIdsDifferPerRecord) {
  const auto a = *common::Uuid::parse("6f1c2a9e-3b4d-4c5e-8f70-0123456789ab");
  const auto b = *common::Uuid::parse("1a2b8f1f-f1fd-42a2-9755-d4c13a902931");
  // Both parts count: the same name for another record, and another name for the same record, must
  // give different ids.
  EXPECT_NE(choice_id("ban-duration", a), choice_id("ban-duration", b));
  EXPECT_NE(choice_id("ban-duration", a), choice_id("assign-role", a));
}

TEST_F(Widgets, TheBlockButtonAsksForTheListOnceAndSendsOneCommandPerClick) {
  const auto anna = *common::Uuid::parse("6f1c2a9e-3b4d-4c5e-8f70-0123456789ab");
  std::vector<backend::BackendCommand> sent;
  const CommandSender send = [&](backend::BackendCommand c) { sent.push_back(std::move(c)); };
  std::vector<core::BlockedUser> blocked;
  bool asked = false;
  // The contents may be drawn in several frames before the driver is idle, yet one request is
  // sent: asked lives outside the frame and remembers it.
  draw([&] { block_button(send, blocked, asked, anna, "anna"); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<backend::BackendCommand::LoadBlockedUsers>(sent[0].value));

  const std::string block_label =
      "🚫 Block anna: messages and calls from anna will stop arriving on all your devices";
  click(block_label);
  ASSERT_EQ(sent.size(), 2u);
  const auto* block = std::get_if<backend::BackendCommand::BlockUser>(&sent[1].value);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->username, "anna");

  // Sending the block command does not touch the list. The button offers to unblock only once anna
  // is in it, so the test adds her by hand.
  blocked.push_back({anna, "anna"});  // the backend's answer
  driver().run_until_idle();
  click("🚫 Unblock anna");
  ASSERT_EQ(sent.size(), 3u);
  const auto* unblock = std::get_if<backend::BackendCommand::UnblockUser>(&sent[2].value);
  ASSERT_TRUE(unblock);
  // Blocking names the user by username, unblocking by id.
  EXPECT_EQ(unblock->user_id, anna);
}

TEST_F(Widgets, TheOpenCallMarkExplainsItselfOnHover) {
  draw([&] {
    ui::horizontal([&] {
      ui::label("anna");
      voice_open_mark(16);
    });
  });
  const auto name = ui::find_label("anna");
  ASSERT_TRUE(name);
  EXPECT_FALSE(ui::find_label("Calls without encryption", ui::Role::Tooltip));
  // The mark stands right after the name, one item spacing away.
  const float left = name->rect.max.x + ui::style().item_spacing.x;
  // Eight is half of the 16 given to the mark, so the pointer lands inside it.
  driver().move_mouse({left + 8, name->rect.min.y + 8});
  driver().run_until_idle();
  EXPECT_TRUE(ui::find_label("Calls without encryption", ui::Role::Tooltip));
}

TEST(TypingDots, RiseOneAfterTheOther) {
  const ui::Color c{200, 100, 40, 255};
  struct Case {
    double seconds;
    std::array<float, 3> lifts;
  };
  // A cycle lasts 1.2 s, and a dot's lift is 3 * sin(2 * pi * t / 1.2), held at 0 while the sine
  // is negative. Each dot runs 0.15 s behind the one before: at 0.3 s they stand at 0.3, 0.15 and
  // 0 s of their cycles, which gives 3, 3 * 0.7071 = 2.1213 and 0.
  const Case cases[] = {
      {0.0, {0, 0, 0}},
      {0.3, {3, 2.1213f, 0}},     // the first at the top; the second rises 0.15 s behind
      {0.45, {2.1213f, 3, 2.1213f}},
      {0.6, {0, 2.1213f, 3}},
      {0.9, {0, 0, 0}},           // all at rest in the second half of the first's cycle
      {1.5, {3, 2.1213f, 0}},     // one cycle later
      {12344.7, {3, 2.1213f, 0}},  // late in the clock: phase 0.25 of a cycle
  };
  for (const Case& k : cases) {
    const auto dots = typing_dots(k.seconds, true, c);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(dots[std::size_t(i)].lift, k.lifts[std::size_t(i)], 1e-3) << k.seconds << " dot " << i;
      // A resting dot has its centre at y = 7, and a lift is subtracted because y grows downwards.
      // The centres lie 7 apart, at x = 4, 11 and 18.
      EXPECT_FLOAT_EQ(dots[std::size_t(i)].center.y, 7 - dots[std::size_t(i)].lift);
      EXPECT_FLOAT_EQ(dots[std::size_t(i)].center.x, 4 + 7.0f * float(i));
    }
  }
  const auto top = typing_dots(0.3, true, c);
  EXPECT_EQ(top[0].color, c) << "full colour at the top";
  EXPECT_EQ(top[2].color, ui::scaled(c, 0.55f)) << "0.55 of it at rest";
}

TEST(TypingDots, StillDotsAreLevelAndDimmedAndInvisibleStaysInvisible) {
  const ui::Color c{200, 100, 40, 255};
  for (const double t : {0.0, 0.3, 7.77}) {
    for (const TypingDot& d : typing_dots(t, false, c)) {
      EXPECT_EQ(d.lift, 0);
      // All four channels are scaled by 0.55, alpha included: 200 becomes 110, and 255 becomes
      // 140.25, stored as 140.
      EXPECT_EQ(d.color, (ui::Color{110, 55, 22, 140}));
    }
  }
  for (const bool animated : {true, false}) {
    for (const TypingDot& d : typing_dots(0.3, animated, ui::transparent)) EXPECT_EQ(d.color.a, 0);
  }
}

TEST_F(Widgets, AnimatedDotsMoveWithTheClockAndStillOnesStand) {
  // The frame reads this by reference, so setting it to true later starts the animation without a
  // new callback.
  bool animated = false;
  driver().set_frame([&] { ui::central_panel([&] { paint_typing_dots(ui::white, animated); }); });
  const auto picture_now_and_later = [&] {
    driver().run_until_idle();
    // Read before the clock moves on, so that the two pictures are 300 ms apart.
    const ui::Image now = driver().read_back();
    driver().advance(std::chrono::milliseconds(300));  // a quarter of a cycle
    driver().run_until_idle();
    return std::pair{now, driver().read_back()};
  };
  const auto [still_now, still_later] = picture_now_and_later();
  // Still dots must not depend on the clock at all, so not one pixel may differ.
  EXPECT_EQ(ui::compare_images(still_now, still_later, 0).differing_pixels, 0u);
  animated = true;
  const auto [moving_now, moving_later] = picture_now_and_later();
  EXPECT_GT(ui::compare_images(moving_now, moving_later, 0).differing_pixels, 0u);
  EXPECT_GT(ui::compare_images(still_now, moving_now, 0).differing_pixels, 0u) << "brighter while rising";
}

}  // namespace
}  // namespace tirna::gui::widgets_tests
