// The pointer's shape: ImGui's own, or the zoom-in glass the shell shows in their place; a covered
// spoiler takes the hand.

#include "driver_fixture.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/text.hpp"

namespace tirna::platform::ui {
namespace {

using CursorTest = DriverTest;

// Checks which pointer shape a frame ends with, first from direct requests and then from rich text
// under the pointer. The frame callbacks read local variables by reference, so a test changes what
// is asked by setting a variable and running another frame.
TEST_F(CursorTest, TheZoomGlassHoldsWhileAskedForAndALaterShapeWins) {
  enum { None, Zoom, ZoomThenHand } asked = None;
  driver().set_frame([&] {
    central_panel([&] {
      if (asked != None) set_cursor(Cursor::ZoomIn);
      if (asked == ZoomThenHand) set_cursor(Cursor::Hand);
    });
  });
  driver().run_frame();
  EXPECT_EQ(frame_cursor(), Cursor::Arrow);
  asked = Zoom;
  // The second frame asks for the glass again and must still get it, so the shape does not drop
  // out between frames.
  for (int frame = 0; frame < 2; ++frame) {
    driver().run_frame();
    EXPECT_EQ(frame_cursor(), Cursor::ZoomIn) << "frame " << frame;
  }
  asked = ZoomThenHand;
  driver().run_frame();
  EXPECT_EQ(frame_cursor(), Cursor::Hand);
  // Back to the glass first, so that the last step goes from the glass itself to the arrow and not
  // from the hand.
  asked = Zoom;
  driver().run_frame();
  asked = None;
  driver().run_frame();
  EXPECT_EQ(frame_cursor(), Cursor::Arrow) << "nothing asked: the arrow again";
}

TEST_F(CursorTest, ACoveredSpoilerShowsTheHandAndAnUncoveredOneDoesNot) {
  TextJob job;
  job.append("plain words then ", {});
  TextFormat spoiler;
  spoiler.spoiler = true;
  job.append("secret", spoiler);
  driver().set_frame([&] { central_panel([&] { rich_text("text", job); }); });
  driver().run_until_idle();
  const auto covered = find_label("plain words then ▒▒▒", Role::Text);
  ASSERT_TRUE(covered.has_value());
  const Vec2 plain = covered->rect.min + Vec2{4, covered->rect.height() / 2};
  // The spoiler ends the line, so a point 6 left of the right edge falls on it, while 4 right of
  // the left edge falls on plain words.
  const Vec2 secret = {covered->rect.max.x - 6, covered->rect.center().y};
  driver().move_mouse(plain);
  driver().run_frame();
  EXPECT_EQ(frame_cursor(), Cursor::Arrow);
  driver().move_mouse(secret);
  driver().run_frame();
  EXPECT_EQ(frame_cursor(), Cursor::Hand);
  driver().click(secret);
  driver().run_until_idle();
  ASSERT_TRUE(find_label("plain words then secret", Role::Text).has_value());
  driver().move_mouse(secret + Vec2{0, 1});
  driver().run_frame();
  EXPECT_EQ(frame_cursor(), Cursor::Arrow);
}

}  // namespace
}  // namespace tirna::platform::ui
