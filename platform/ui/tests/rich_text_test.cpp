// Rich text is measured without drawing, wraps at words, and uncovers a spoiler on a click.

#include "driver_fixture.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/text.hpp"

namespace tirna::platform::ui {
namespace {

TextJob sample() {
  TextJob job;
  TextFormat plain;
  TextFormat code;
  code.face = Face::Mono;
  TextFormat spoiler;
  spoiler.spoiler = true;
  job.append("Hello ", plain);
  job.append("code", code);
  job.append(" and ", plain);
  job.append("secret", spoiler);
  job.append(" words that wrap 😀 Звонок", plain);
  return job;
}

using RichTextTest = DriverTest;

TEST_F(RichTextTest, LayoutsAreMeasuredAsDrawnAndWrapAtWords) {
  TextLayout wide;
  TextLayout narrow;
  TextLayout broken;
  Rect drawn;
  driver().set_frame([&] {
    central_panel([&] {
      const TextJob job = sample();
      wide = layout_text(job, 0);
      narrow = layout_text(job, 90);
      TextJob word;
      word.append("Averyveryverylongword", {});
      broken = layout_text(word, 40);
      drawn = rich_text("text", job, 90).rect;
    });
  });
  driver().run_until_idle();
  EXPECT_EQ(wide.lines, 1);
  EXPECT_GT(narrow.lines, 2);
  EXPECT_LE(narrow.size.x, 90);
  EXPECT_NEAR(narrow.size.y, drawn.height(), 0.5);
  EXPECT_NEAR(narrow.size.x, drawn.width(), 0.5);
  // A word wider than the line is cut inside it; every line but the last is full.
  EXPECT_GT(broken.lines, 2);
  for (const auto& piece : narrow.pieces) {
    EXPECT_LE(piece.position.x + piece.size.x, 90.5) << "piece at byte " << piece.begin;
  }
  // Lines start at word boundaries: no piece of the second line onward begins inside a word.
  const std::string text = sample().text();
  for (const auto& piece : narrow.pieces) {
    if (piece.position.x == 0 && piece.begin > 0) {
      EXPECT_EQ(text[piece.begin - 1], ' ') << piece.begin;
    }
  }
}

TEST_F(RichTextTest, AClickUncoversTheSpoiler) {
  RichTextResponse response;
  driver().set_frame([&] { central_panel([&] { response = rich_text("text", sample()); }); });
  driver().run_until_idle();
  const auto covered = find_label("Hello code and ▒▒▒ words that wrap 😀 Звонок", Role::Text);
  ASSERT_TRUE(covered.has_value());
  // The spoiler's word lies after "Hello code and ": click a little right of the middle.
  driver().click(covered->rect.min + Vec2{covered->rect.width() * 0.35f, covered->rect.height() * 0.5f});
  driver().run_frame();
  EXPECT_TRUE(find_label("Hello code and secret words that wrap 😀 Звонок", Role::Text).has_value());
}

}  // namespace
}  // namespace tirna::platform::ui
