// Columns and frames tell their items the room they have; a progress bar says how far it is.

#include "driver_fixture.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {
namespace {

// Measures the room that nested containers offer by reading available_size() inside the frame
// callback, then compares the numbers once the layout has settled. Positions and widths of drawn
// items come from the recorded labels instead.
class LayoutTest : public DriverTest {};

TEST_F(LayoutTest, TheRoomLeftInAColumnEndsAtItsRightEdgeAlsoBesideOtherItems) {
  float in_row = 0, in_column = 0, after = 0;
  driver().set_frame([&] {
    central_panel([&] {
      horizontal([&] {
        label("before");
        vertical(200, [&] { in_column = available_size().x; });
        // Read after the column has closed but still inside the row: a column that left its own
        // limit behind would give 200 or less here.
        in_row = available_size().x;
      });
      after = available_size().x;
    });
  });
  driver().run_until_idle();
  EXPECT_EQ(in_column, 200);
  EXPECT_GT(in_row, 200) << "the row's room is back after the column";
  EXPECT_GT(after, 1000);
}

TEST_F(LayoutTest, AFramesItemsEndAtItsRightMarginAndStandAsFarApartAsAsked) {
  float in_frame = 0;
  driver().set_frame([&] {
    central_panel([&] {
      vertical(300, [&] {
        FrameLook look;
        look.margins = {10, 20, 4, 4};
        // With no gap the second label must start exactly where the first ends, which the last
        // check compares without tolerance.
        look.item_gap = 0;
        frame("box", look, [&] {
          in_frame = available_size().x;
          label("first");
          label("second");
        });
      });
    });
  });
  driver().run_until_idle();
  // The first two margins are the left and right ones: 300 - 10 - 20 leaves 270 for the items.
  EXPECT_EQ(in_frame, 300 - 10 - 20);
  const auto first = find_label("first"), second = find_label("second");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->rect.min.y, first->rect.max.y);
}

TEST_F(LayoutTest, AProgressBarIsAsWideAsAskedAndAnnouncesItsShare) {
  driver().set_frame([&] {
    central_panel([&] {
      progress_bar(0.25f, 140);
      progress_bar(3.0f, 60);
    });
  });
  driver().run_until_idle();
  const auto quarter = find_label("25 %", Role::ProgressBar);
  ASSERT_TRUE(quarter);
  EXPECT_FLOAT_EQ(quarter->rect.width(), 140);
  EXPECT_TRUE(find_label("100 %", Role::ProgressBar)) << "clamped";
}

}  // namespace
}  // namespace tirna::platform::ui
