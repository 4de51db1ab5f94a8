// Text fields keep every character whole, emoji above U+FFFF included, and forget secrets.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "driver_fixture.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/text_field.hpp"

namespace tirna::platform::ui {
namespace {

// Draws a plain and a masked secret field over the fixture's own strings in each frame, and keeps
// their latest responses so that a test can click where they were drawn.
class TextFieldTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    driver().set_frame([this] {
      central_panel([this] {
        TextFieldOptions options;
        options.width = 300;
        field_ = text_field("field", text_, options);
        TextFieldOptions secret;
        secret.masked = true;
        secret.secret = true;
        secret.width = 300;
        secret_field_ = text_field("secret", secret_, secret);
      });
    });
    // Gives both responses a rectangle before a test focuses one.
    driver().run_until_idle();
  }
  void focus(const Response& r) { driver().click(r.rect.center()); }

  std::string text_;
  std::string secret_;
  Response field_;
  Response secret_field_;
};

TEST_F(TextFieldTest, EmojiAndCyrillicStayWholeThroughTypingMovingAndDeleting) {
  focus(field_);
  struct Step {
    const char* what;
    std::function<void(FrameDriver&)> act;
    const char* expected;
  };
  // Each step starts from the text and caret the one before left, so their order matters.
  const Step steps[] = {
      {"typed", [](FrameDriver& d) { d.type_text("a 😀 б"); }, "a 😀 б"},
      {"backspace after the emoji",
       [](FrameDriver& d) {
         // From the end, the first Left passes "б" and the second the space, so the caret stands
         // right behind the emoji. One Backspace must take all of it, leaving two spaces.
         d.key(Key::Left);
         d.key(Key::Left);
         d.key(Key::Backspace);
       },
       "a  б"},
      {"typed between the spaces", [](FrameDriver& d) { d.type_text("😀"); }, "a 😀 б"},
      {"delete before the emoji",
       [](FrameDriver& d) {
         // The caret is behind the emoji just typed; one Left has to cross it whole for Delete to
         // remove it.
         d.key(Key::Left);
         d.key(Key::Delete);
       },
       "a  б"},
      {"another emoji in its place", [](FrameDriver& d) { d.type_text("🙂"); }, "a 🙂 б"},
      {"the Cyrillic letter deleted",
       [](FrameDriver& d) {
         // The caret was left behind the new emoji, so End carries it past "б"; the space before
         // the letter stays.
         d.key(Key::End);
         d.key(Key::Backspace);
       },
       "a 🙂 "},
  };
  for (const auto& step : steps) {
    step.act(driver());
    EXPECT_EQ(text_, step.expected) << step.what;
  }
}

TEST_F(TextFieldTest, ASecretLeavesNoCopyInTheToolkitOnceTheFieldIsLeft) {
  focus(secret_field_);
  driver().type_text("hunter2hunter2");
  ASSERT_EQ(secret_, "hunter2hunter2");
  const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
  ASSERT_FALSE(state.TextW.empty());  // the toolkit holds a copy while typing
  focus(field_);                      // the keyboard moves on
  driver().run_frame();
  const ImGuiInputTextState& now = ImGui::GetCurrentContext()->InputTextState;
  const auto holds = [](const auto& v) {
    // Scans the capacity, not the size: a vector that was merely emptied still has its old
    // characters in the allocation. The typed secret begins with 'h', so a full copy left behind
    // is found, in wide or narrow characters.
    return std::any_of(v.Data, v.Data + v.Capacity, [](auto c) { return c == 'h'; });
  };
  // Without an allocation there is nothing to scan.
  if (now.TextW.Data) {
    EXPECT_FALSE(holds(now.TextW));
  }
  if (now.InitialTextA.Data) {
    EXPECT_FALSE(holds(now.InitialTextA));
  }
  EXPECT_EQ(secret_, "hunter2hunter2");  // the caller's string is the caller's
}

}  // namespace
}  // namespace tirna::platform::ui
