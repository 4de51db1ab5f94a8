// Modals close on a backdrop click, a close raised inside them, or Escape while topmost with no
// popup open; clicks inside them are their own.

#include "driver_fixture.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/modal.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {
namespace {

// Runs two dialogs over a button and checks who receives each click and key. The open flags belong
// to the test: modal() only reports that a close is wanted, and the frame callback clears the flag
// so that the dialog is not drawn again. Outer is drawn before inner, which makes inner the
// topmost, and Escape is looked at last to see whether a dialog has taken it.
class ModalTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    driver().set_frame([this] {
      central_panel([this] {
        if (button("Behind").clicked) ++behind_clicks_;
        if (outer_open_) {
          ModalOptions o;
          o.width = 300;
          outer_ = modal("outer", o, [this] {
            label("Outer dialog");
            if (button("Inside").clicked) ++inside_clicks_;
            if (button("Close").clicked) close_modal();
            // Gives the dialog a popup of its own, so a test can press Escape while a list is open
            // above it.
            choice_box("outer-choice", "Pick", 120, [] { menu_item("First", false, true); });
          });
          if (modal_close_requested(outer_)) outer_open_ = false;
        }
        if (inner_open_) {
          ModalOptions o;
          o.width = 200;
          inner_ = modal("inner", o, [] { label("Inner dialog"); });
          if (modal_close_requested(inner_)) inner_open_ = false;
        }
        if (key_pressed(Key::Escape)) ++escapes_after_;
      });
    });
    driver().run_until_idle();
  }

  bool outer_open_ = true;
  bool inner_open_ = false;
  int behind_clicks_ = 0;
  int inside_clicks_ = 0;
  int escapes_after_ = 0;  // Escape as the widgets drawn after the dialogs see it
  ModalResponse outer_;
  ModalResponse inner_;
};

TEST_F(ModalTest, AClickInsideStaysInsideAndOneOnTheBackdropClosesIt) {
  ASSERT_TRUE(driver().click_label("Inside"));
  EXPECT_EQ(inside_clicks_, 1);
  EXPECT_TRUE(outer_open_);
  // "Behind" lies under the backdrop: the click reaches the backdrop, not the button.
  ASSERT_TRUE(driver().click_label("Behind"));
  EXPECT_EQ(behind_clicks_, 0);
  EXPECT_FALSE(outer_open_);
  // The label is found both times, since the button is drawn behind the dialog too; only now, with
  // the dialog gone, does the click reach it.
  ASSERT_TRUE(driver().click_label("Behind"));
  EXPECT_EQ(behind_clicks_, 1);
}

TEST_F(ModalTest, EscapeClosesOnlyTheTopmostDialog) {
  // Set from outside the frame, so the dialog has to be drawn before the key is sent.
  inner_open_ = true;
  driver().run_until_idle();
  driver().key(Key::Escape);
  EXPECT_FALSE(inner_open_);
  EXPECT_TRUE(outer_open_);
  // Each press closes one dialog: the first left outer open, and this one finds it topmost.
  driver().key(Key::Escape);
  EXPECT_FALSE(outer_open_);
}

TEST_F(ModalTest, EscapeIsTakenByTheDialogThatClosesAndLeftToAnOpenPopup) {
  driver().key(Key::Escape);
  EXPECT_FALSE(outer_open_);
  EXPECT_EQ(escapes_after_, 0) << "the dialog that closed took it";
  driver().key(Key::Escape);
  EXPECT_EQ(escapes_after_, 1) << "with no dialog the key is everyone's";

  // Opened again for the second half, where the same key must first go to the list and leave the
  // dialog alone.
  outer_open_ = true;
  driver().run_until_idle();
  ASSERT_TRUE(driver().click_label("Pick"));
  driver().run_until_idle();
  ASSERT_TRUE(find_label("First", Role::MenuItem)) << "the list is open";
  driver().key(Key::Escape);
  driver().run_until_idle();
  EXPECT_TRUE(outer_open_) << "Escape belonged to the open list";
  ASSERT_TRUE(driver().click_label("Outer dialog"));  // a click beside the list closes it
  driver().run_until_idle();
  ASSERT_FALSE(find_label("First", Role::MenuItem));
  driver().key(Key::Escape);
  EXPECT_FALSE(outer_open_);
}

TEST_F(ModalTest, ACloseRaisedByItsContentsAsksToCloseIt) {
  ASSERT_TRUE(driver().click_label("Close"));
  EXPECT_FALSE(outer_open_);
  // The response is still that of the closing frame: with the flag cleared modal() is no longer
  // called, so nothing overwrites it.
  EXPECT_TRUE(outer_.close_raised);
  EXPECT_FALSE(outer_.backdrop_clicked || outer_.escape_pressed);
}

TEST_F(ModalTest, TheLabelsSayWhatWasDrawnAndWhere) {
  const auto dialog = find_label("outer", Role::Modal);
  const auto text = find_label("Outer dialog", Role::Text);
  const auto inside = find_label("Inside", Role::Button);
  ASSERT_TRUE(dialog && text && inside);
  EXPECT_NEAR(dialog->rect.width(), 300, 0.5);
  EXPECT_NEAR(dialog->rect.center().x, 600, 1);  // centred in the 1200-point window
  for (const auto& inner : {*text, *inside}) {
    // The far corner is pulled in by one point, so a widget that ends right on the dialog's edge
    // still counts as inside.
    EXPECT_TRUE(dialog->rect.contains(inner.rect.min) && dialog->rect.contains(inner.rect.max - Vec2{1, 1}))
        << inner.text;
  }
  EXPECT_LT(text->rect.max.y, inside->rect.min.y + 1);  // drawn top to bottom
  EXPECT_FALSE(find_label("Inside", Role::Text).has_value());
}

}  // namespace
}  // namespace tirna::platform::ui
