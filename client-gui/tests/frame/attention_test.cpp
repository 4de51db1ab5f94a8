/*
 * Checks the window's urgency hint, which a new message sets only while the window lacks the focus
 * and which stays until the focus returns. The test wires the app's attention request to the
 * platform's.
 */
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tirna/platform/ui/frame.hpp"

namespace tirna::gui::frame_tests {
namespace {

using backend::BackendEvent;

class Attention : public testing::AppTest {};

TEST_F(Attention, AMessageWhileTheWindowIsInTheBackgroundMarksItUrgentUntilTheUserTurnsToIt) {
  const Uuid chat = Uuid::random_v4();
  app().desktop.request_attention = [] { platform::ui::request_attention(); };
  sign_in({{chat, "boris"}});
  push(BackendEvent::Messages{{{1, "seen", false}}, chat, false});
  driver().run_frame();
  EXPECT_FALSE(driver().urgent()) << "the window has the focus";

  driver().set_focused(false);
  push(BackendEvent::Messages{{{2, "hi", false}}, chat, false});
  driver().run_frame();
  EXPECT_TRUE(driver().urgent());
  // A frame without new events must not clear the hint; only the returning focus does.
  driver().run_frame();
  EXPECT_TRUE(driver().urgent()) << "the hint stays while the window is in the background";

  driver().set_focused(true);
  driver().run_frame();
  EXPECT_FALSE(driver().urgent());
}

}  // namespace
}  // namespace tirna::gui::frame_tests
