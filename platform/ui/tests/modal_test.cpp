// Modals close on a backdrop click or on Escape while topmost; clicks inside them are their own.

#include "driver_fixture.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/modal.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {
namespace {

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
          });
          if (modal_close_requested(outer_)) outer_open_ = false;
        }
        if (inner_open_) {
          ModalOptions o;
          o.width = 200;
          inner_ = modal("inner", o, [] { label("Inner dialog"); });
          if (modal_close_requested(inner_)) inner_open_ = false;
        }
      });
    });
    driver().run_until_idle();
  }

  bool outer_open_ = true;
  bool inner_open_ = false;
  int behind_clicks_ = 0;
  int inside_clicks_ = 0;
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
  ASSERT_TRUE(driver().click_label("Behind"));
  EXPECT_EQ(behind_clicks_, 1);
}

TEST_F(ModalTest, EscapeClosesOnlyTheTopmostDialog) {
  inner_open_ = true;
  driver().run_until_idle();
  driver().key(Key::Escape);
  EXPECT_FALSE(inner_open_);
  EXPECT_TRUE(outer_open_);
  driver().key(Key::Escape);
  EXPECT_FALSE(outer_open_);
}

TEST_F(ModalTest, TheLabelsSayWhatWasDrawnAndWhere) {
  const auto dialog = find_label("outer", Role::Modal);
  const auto text = find_label("Outer dialog", Role::Text);
  const auto inside = find_label("Inside", Role::Button);
  ASSERT_TRUE(dialog && text && inside);
  EXPECT_NEAR(dialog->rect.width(), 300, 0.5);
  EXPECT_NEAR(dialog->rect.center().x, 600, 1);  // centred in the 1200-point window
  for (const auto& inner : {*text, *inside}) {
    EXPECT_TRUE(dialog->rect.contains(inner.rect.min) && dialog->rect.contains(inner.rect.max - Vec2{1, 1}))
        << inner.text;
  }
  EXPECT_LT(text->rect.max.y, inside->rect.min.y + 1);  // drawn top to bottom
  EXPECT_FALSE(find_label("Inside", Role::Text).has_value());
}

}  // namespace
}  // namespace tirna::platform::ui
