// Selectable text wraps at its width, and what the mouse marks is copied as the text's own bytes.

#include <string>
#include <utility>
#include <vector>

#include "driver_fixture.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/selectable_text.hpp"

namespace tirna::platform::ui {
namespace {

// Letters of two bytes and an emoji of four make byte offsets differ from character positions, so
// a copy cut at the wrong unit would show. The words stand one space apart, which the rejoining
// check relies on.
constexpr std::string_view kText = "Съешь же ещё этих мягких булок 🍞 and drink some tea, words wrapping here";

class SelectableTextTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    driver().set_frame([this] {
      // The exchange clears the flag as it reads it, so one request writes the clipboard in one
      // frame and later copies are not overwritten.
      if (std::exchange(reset_clipboard, false)) set_clipboard_text("untouched");
      central_panel([this] {
        TextLook look;
        look.face = Face::Mono;
        look.size = 16;
        lines = wrapped_lines(kText, look, kWidth);
        // Frames run repeatedly; without the clear, widths would pile up and no longer pair with
        // the lines by index.
        line_widths.clear();
        for (std::string_view line : lines) line_widths.push_back(Painter::window().text_size(line, 16, Face::Mono).x);
        selectable_text("text", kText, look, kWidth);
        label("elsewhere");
      });
    });
    // The frame fills the lines and widths, so a test body may index them only after this.
    driver().run_until_idle();
  }
  Label shown() { return *find_label(kText); }
  // The point `fraction` of the way along the first line.
  Vec2 on_first_line(float fraction) {
    // Fraction 1 is the end of the first line's text, not of the box; 8 down is the middle of a
    // 16-high line.
    const Rect r = shown().rect;
    return {r.min.x + line_widths[0] * fraction, r.min.y + 8};
  }
  void copy() { driver().key(Key::C, {.ctrl = true}); }

  static constexpr float kWidth = 260;
  std::vector<std::string_view> lines;
  std::vector<float> line_widths;
  bool reset_clipboard = false;
};

TEST_F(SelectableTextTest, LinesStayWithinTheWidthAndHoldEveryWordInOrder) {
  ASSERT_GE(lines.size(), 3u);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(line_widths[i], kWidth) << lines[i];
    // Puts back the one space dropped at each break, before every line but the first.
    joined += (i ? " " : "") + std::string(lines[i]);
  }
  EXPECT_EQ(joined, kText) << "broken only at single spaces, which are left out";
  EXPECT_LE(shown().rect.width(), kWidth);
  EXPECT_NEAR(shown().rect.height(), 16.0f * float(lines.size()), 0.5);
}

TEST_F(SelectableTextTest, ADragMarksWhatItCrossesAndCtrlCCopiesIt) {
  driver().move_mouse(on_first_line(0));
  driver().press();
  driver().move_mouse(on_first_line(0.5f));
  driver().move_mouse(on_first_line(1));
  driver().release();
  copy();
  EXPECT_EQ(driver().clipboard_text(), lines[0]);

  // Just under the bottom right corner, so the drag ends beyond the last line.
  const Vec2 below = shown().rect.max + Vec2{0, 2};
  driver().move_mouse(on_first_line(0.5f));
  driver().press();
  driver().move_mouse(below);
  driver().release();
  copy();
  const std::string copied = driver().clipboard_text();
  EXPECT_TRUE(std::string_view(kText).ends_with(copied)) << copied;
  // The text less its first line is what follows that line, its breaking space included; a longer
  // copy must therefore reach back into the first line.
  EXPECT_GT(copied.size(), kText.size() - lines[0].size()) << "to the end, the breaking spaces included";
}

TEST_F(SelectableTextTest, ADoubleClickMarksAWordATripleClickAllAndAClickElsewhereNothing) {
  driver().move_mouse(on_first_line(0.1f));
  driver().press();
  driver().release();
  driver().press();
  driver().release();
  copy();
  EXPECT_EQ(driver().clipboard_text(), "Съешь");
  // The pointer has not moved since the double click, so this press counts as the third.
  driver().press();
  driver().release();
  copy();
  EXPECT_EQ(driver().clipboard_text(), kText);

  // The clipboard still holds the whole text from the last copy; a known value tells a copy of
  // nothing from that leftover.
  reset_clipboard = true;
  driver().run_frame();
  ASSERT_TRUE(driver().click_label("elsewhere"));
  copy();
  EXPECT_EQ(driver().clipboard_text(), "untouched") << "nothing is marked any more";
}

}  // namespace
}  // namespace tirna::platform::ui
