// What the label recorder reports of each widget: its label (an accessible one in place of the
// visible text, with its own role where given) and what happened to it in the frame.

#include "driver_fixture.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {
namespace {

// Puts the same few widgets on screen for each test and checks what the recorder holds after every
// step of input. SetUp draws until the frame settles; the tests then drive pointer and keys
// through the driver and look widgets up again by label. Labels are read straight after an input,
// so the tests count on the driver having drawn a frame by then.
class AccessTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    driver().set_frame([this] {
      central_panel([this] {
        set_next_accessible_label("Record a voice message");
        button("🎤");
        TextFieldOptions options;
        options.hint = "Display name";
        set_next_accessible_label("Display name");
        text_field("name", text_, options);
        set_next_accessible_label("Calls without encryption", Role::Text);
        hit_area("mark", {16, 16});
        // The label set above went to the mark, so this area has none and must leave no entry.
        hit_area("unlabelled", {16, 16});
      });
    });
    driver().run_until_idle();
  }
  static AccessEvent event_of(std::string_view label) {
    const auto found = find_label(label);
    EXPECT_TRUE(found) << label;
    // A missing label has already failed the test above; None only lets it run on without reading
    // an empty result.
    return found ? found->event : AccessEvent::None;
  }
  std::string text_;
};

TEST_F(AccessTest, AccessibleLabelsReplaceTheVisibleTextWithTheirRole) {
  EXPECT_FALSE(find_label("🎤"));
  ASSERT_TRUE(find_label("Record a voice message", Role::Button));
  ASSERT_TRUE(find_label("Display name", Role::TextField));
  ASSERT_TRUE(find_label("Calls without encryption", Role::Text)) << "a painted mark is announced as a label";
  std::size_t areas = 0;
  // Each comparison adds 0 or 1: the microphone button gives 1, while the mark was given the Text
  // role and adds nothing.
  for (const auto& label : frame_labels()) areas += label.role == Role::Button;
  EXPECT_EQ(areas, 1u) << "an area without a label is not announced";
}

TEST_F(AccessTest, AButtonReportsItsClickAndDoubleClick) {
  const Vec2 at = find_label("Record a voice message")->rect.center();
  driver().move_mouse(at);
  driver().press();
  EXPECT_EQ(event_of("Record a voice message"), AccessEvent::None) << "pressed, not yet clicked";
  driver().release();
  EXPECT_EQ(event_of("Record a voice message"), AccessEvent::Click);
  driver().press();
  EXPECT_EQ(event_of("Record a voice message"), AccessEvent::DoubleClick);
  driver().release();
  EXPECT_EQ(event_of("Record a voice message"), AccessEvent::Click) << "a click comes before a double click";
  driver().run_frame();
  EXPECT_EQ(event_of("Record a voice message"), AccessEvent::None);
}

TEST_F(AccessTest, AFieldReportsItsFocusAndTyping) {
  driver().move_mouse(find_label("Display name")->rect.center());
  driver().press();
  EXPECT_EQ(event_of("Display name"), AccessEvent::Focus);
  driver().release();
  // Focus is reported in the frame that gains it, not for as long as it is held: the typing below
  // still reaches the field.
  EXPECT_EQ(event_of("Display name"), AccessEvent::None);
  driver().type_text("a");
  EXPECT_EQ(event_of("Display name"), AccessEvent::ValueChange);
  EXPECT_EQ(text_, "a");
}

}  // namespace
}  // namespace tirna::platform::ui
