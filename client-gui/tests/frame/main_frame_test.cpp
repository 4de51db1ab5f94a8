/*
 * Checks what the main frame draws together: the order of its dialog and floating windows, the
 * stacking of its banners, and the fixed size of the help window. A test sets flags in the state,
 * runs the window until it is idle, then reads the labels recorded for the frame. Their order in
 * the list gives the drawing order, their rectangles the places on the screen. The fixture closes
 * help after signing in, so each test opens what it needs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_test_support.hpp"
#include "people/history_banners.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::frame_tests {
namespace {

namespace ui = platform::ui;

class MainFrame : public testing::AppTest {
 protected:
  const Uuid boris = Uuid::random_v4();
  void SetUp() override {
    AppTest::SetUp();
    sign_in({{boris, "boris"}});
    state().help_open = false;
  }
  // Where the first label with this text and role stands in the frame's drawing order; none when
  // it was not drawn.
  std::optional<std::size_t> drawn_at(std::string_view text, ui::Role role) {
    // The result is an index into this frame's labels, so two results compare only when no frame
    // has run between them.
    const auto& labels = ui::frame_labels();
    for (std::size_t i = 0; i < labels.size(); ++i)
      if (labels[i].role == role && labels[i].text == text) return i;
    return std::nullopt;
  }
};

TEST_F(MainFrame, TheFloatingWindowsFollowTheDialogsInTheirOrderAndTheBannersStackInTheirs) {
  // The picture goes into the state as if already pasted, without the clipboard; 64 bytes are 4 ×
  // 4 pixels of 4 bytes.
  state().pasted_image = PastedImage{std::nullopt, std::vector<std::uint8_t>(4 * 4 * 4, 200), 4, 4, boris};
  state().help_open = true;
  state().settings_open = true;
  state().server_settings.open = true;
  state().server_settings.server_id = Uuid::random_v4();  // not listed: the title names no server
  state().show_add_server = true;
  driver().run_until_idle();
  const auto dialog = drawn_at("paste_confirm", ui::Role::Modal);
  const auto help = drawn_at("How to use Tirna", ui::Role::Window);
  const auto settings = drawn_at("Settings", ui::Role::Window);
  const auto server_settings = drawn_at("Server settings · ", ui::Role::Window);
  const auto add_server = drawn_at("Server", ui::Role::Window);
  // Anything not drawn yields none, so the test stops here before the values are dereferenced.
  ASSERT_TRUE(dialog && help && settings && server_settings && add_server) << testing::labels_text();
  EXPECT_LT(*dialog, *help);
  EXPECT_LT(*help, *settings);
  EXPECT_LT(*settings, *server_settings);
  EXPECT_LT(*server_settings, *add_server);

  // The dialog and windows are taken down before the banners are raised, so the second half looks
  // at the banners alone.
  state().pasted_image.reset();
  state().help_open = state().settings_open = state().server_settings.open = state().show_add_server = false;
  state().new_device_banner = true;
  state().history_offer = kHistoryOffered;
  state().history_transfers = {{"new phone", Uuid::random_v4(), "482913"}};
  driver().run_until_idle();
  const auto offer = drawn_at("history_offer", ui::Role::Panel);
  const auto requests = drawn_at("history_requests", ui::Role::Panel);
  const auto new_device = drawn_at("new_own_device", ui::Role::Panel);
  ASSERT_TRUE(offer && requests && new_device) << testing::labels_text();
  EXPECT_LT(*offer, *requests);
  EXPECT_LT(*requests, *new_device);
  // Drawing order does not prove position, so the top edges are compared as well; y grows
  // downwards, and a smaller value stands higher. The lookup is dereferenced unchecked because the
  // ASSERT above found all three panels.
  const auto top = [&](std::string_view id) { return ui::find_label(id, ui::Role::Panel)->rect.min.y; };
  EXPECT_LT(top("history_offer"), top("history_requests"));
  EXPECT_LT(top("history_requests"), top("new_own_device"));
}

TEST_F(MainFrame, TheHelpWindowKeepsItsSizeWhenItsCornerIsDragged) {
  state().help_open = true;
  driver().run_until_idle();
  const auto before = ui::find_label("How to use Tirna", ui::Role::Window);
  ASSERT_TRUE(before) << testing::labels_text();
  const ui::Vec2 corner{before->rect.max.x - 2, before->rect.max.y - 2};
  driver().move_mouse(corner);
  driver().press();
  // The drag starts 2 inside the corner and goes 120 right and 80 down. A window that could be
  // resized would grow by about that much; only the size is compared, not the position.
  driver().move_mouse({corner.x + 120, corner.y + 80});
  driver().release();
  driver().run_until_idle();
  const auto after = ui::find_label("How to use Tirna", ui::Role::Window);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->rect.width(), before->rect.width());
  EXPECT_EQ(after->rect.height(), before->rect.height());
}

}  // namespace
}  // namespace tirna::gui::frame_tests
