// Input the window reads besides GLFW's callbacks: drags from other programs seen on the X
// connection before their drop, and keys let go with the modifiers held at that moment.

#include "driver_fixture.hpp"
#include "tirna/platform/ui/frame.hpp"

namespace tirna::platform::ui {
namespace {

class DragAndKeysTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    driver().set_frame([this] {
      hovering = files_hovering();
      dropped.assign(dropped_files().begin(), dropped_files().end());
      if (key_released(Key::V, {.ctrl = true})) ++ctrl_v_releases;
      if (key_released(Key::V)) ++v_releases;
    });
    driver().run_frame();
  }
  bool hovering = false;
  std::vector<std::string> dropped;
  int ctrl_v_releases = 0;
  int v_releases = 0;
};

TEST_F(DragAndKeysTest, ADragOfFilesIsSeenUntilItLeavesOrDrops) {
  EXPECT_FALSE(hovering);
  driver().drag_over({"text/uri-list"});
  EXPECT_TRUE(hovering);
  driver().run_frame();
  EXPECT_TRUE(hovering) << "a drag stays until it leaves";
  driver().drag_away();
  EXPECT_FALSE(hovering);

  // More than three types are listed on the source's window.
  driver().drag_over({"text/plain", "UTF8_STRING", "text/html", "text/uri-list"});
  EXPECT_TRUE(hovering);
  driver().drop_files({"/tmp/a.txt"});
  EXPECT_FALSE(hovering);
  EXPECT_EQ(dropped, std::vector<std::string>{"/tmp/a.txt"});
}

TEST_F(DragAndKeysTest, ADragOfSomethingElseIsNoDragOfFiles) {
  driver().drag_over({"text/plain", "UTF8_STRING"});
  EXPECT_FALSE(hovering);
  driver().drag_away();
  driver().drag_over({"text/plain", "UTF8_STRING", "text/html", "image/png"});
  EXPECT_FALSE(hovering);
}

TEST_F(DragAndKeysTest, AKeyCountsWhenLetGoWithItsModifiersStillHeld) {
  driver().press_key(Key::V, {.ctrl = true});
  driver().run_frame();
  EXPECT_EQ(ctrl_v_releases, 0) << "held, not let go";
  driver().release_key(Key::V);
  EXPECT_EQ(ctrl_v_releases, 1);
  EXPECT_EQ(v_releases, 1) << "modifiers not asked for are not looked at";

  driver().key(Key::V);
  EXPECT_EQ(ctrl_v_releases, 1) << "let go without Ctrl";
  EXPECT_EQ(v_releases, 2);
  driver().key(Key::V, {.shift = true});
  EXPECT_EQ(ctrl_v_releases, 1);
  driver().key(Key::V, {.ctrl = true, .shift = true});
  EXPECT_EQ(ctrl_v_releases, 2);
}

}  // namespace
}  // namespace tirna::platform::ui
