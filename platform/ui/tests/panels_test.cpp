// Panels take the screen's edges in drawing order; a resizable one stays within its bounds.

#include "driver_fixture.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {
namespace {

// Lays out two left panels, a bottom one and the central one, then checks their recorded rects and
// drags the sidebar's edge. The order of the calls is what is tested: each panel takes its part of
// what the earlier ones left, and the central panel gets the rest.
class PanelsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    driver().set_frame([] {
      PanelOptions rail;
      // Default, least and greatest size are equal, which leaves the rail no room to change.
      rail.default_size = rail.min_size = rail.max_size = 72;
      left_panel("rail", rail, [] {});
      PanelOptions sidebar;
      sidebar.default_size = 280;
      sidebar.min_size = 220;
      sidebar.max_size = 460;
      sidebar.resizable = true;
      left_panel("conversations", sidebar, [] { label("Sidebar"); });
      PanelOptions status;
      status.default_size = 20;
      bottom_panel("status", status, [] {
        label("first line");
        label("second line");
      });
      central_panel([] { label("Chat"); });
    });
    driver().run_until_idle();
  }
  Rect rect(std::string_view id) { return find_label(id, Role::Panel)->rect; }
  void drag_sidebar_edge(float by) {
    const Rect r = rect("conversations");
    // Grabs the panel 2 points inside its right edge; the edge is looked up anew for each drag
    // because the last one moved it.
    const Vec2 edge{r.max.x - 2, r.center().y};
    driver().move_mouse(edge);
    driver().press();
    driver().move_mouse(edge + Vec2{by, 0});
    driver().release();
  }
};

TEST_F(PanelsTest, SidePanelsStackFromTheLeftAndTheStatusLineSpansWhatTheyLeave) {
  EXPECT_EQ(rect("rail"), (Rect{{0, 0}, {72, 800}}));
  // 72 for the rail plus the default 280 puts the right edge at 352.
  EXPECT_EQ(rect("conversations"), (Rect{{72, 0}, {352, 800}}));
  const Rect status = rect("status");
  EXPECT_EQ(status.min.x, 352);
  EXPECT_EQ(status.max, (Vec2{1200, 800}));
  EXPECT_GT(status.height(), 20);  // two lines need more than the least height
  EXPECT_EQ(rect("central"), (Rect{{352, 0}, {1200, status.min.y}}));
}

TEST_F(PanelsTest, TheSidebarIsDraggedWithinItsBoundsAndTheRailStays) {
  struct Case {
    float drag;
    float width;
  };
  // The drags build on each other, so their order matters: 280 + 50 is 330, 330 + 500 stops at
  // 460, 460 - 100 is 360, and 360 - 400 stops at 220.
  for (const Case c : {Case{50, 330}, Case{500, 460}, Case{-100, 360}, Case{-400, 220}}) {
    drag_sidebar_edge(c.drag);
    driver().run_until_idle();
    EXPECT_EQ(rect("conversations").width(), c.width) << "dragged by " << c.drag;
    EXPECT_EQ(rect("rail").width(), 72);
  }
}

}  // namespace
}  // namespace tirna::platform::ui
