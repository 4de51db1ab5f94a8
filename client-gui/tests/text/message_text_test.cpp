// A message text as one layout job: segment formats, mentions inside them, emoji pictures.

#include "text/message_text.hpp"

#include <gtest/gtest.h>

namespace tirna::gui::text_tests {
namespace {

namespace ui = platform::ui;

// Lays whole message texts out with append_message_text and checks the sections of the resulting
// TextJob: markup faces, coloured mentions, emoji pictures and covered spoilers. One callback says
// which emoji names are known and another gives the texture; an optional last one says which
// segments are revealed. The returned list has an entry for each spoiler that is still covered.
TEST(MessageText, SegmentsThenShortcodesThenMentions) {
  MessageTextLook look;
  // Formats are picked by index: 2 is used for the "**" segment and 4 for the backquoted one. Each
  // gets its own face so that the sections can be told apart.
  look.formats[2].face = ui::Face::Bold;
  look.formats[4].face = ui::Face::Mono;
  look.mention = ui::rgb(0x4FA69E);
  const ui::TextureId smile{42};
  ui::TextJob job;
  append_message_text(
      job, "**hi @anna** :smile: `:smile: @anna` :nope:", look, [](std::string_view n) { return n == "smile"; },
      [&](std::string_view n) { return n == "smile" ? smile : ui::TextureId{}; });
  struct Expected {
    std::string text;
    ui::Face face;
    bool mention;
    bool image;
  };
  const std::vector<Expected> expected = {
      {"hi ", ui::Face::Bold, false, false},  {"@anna", ui::Face::Bold, true, false},
      {" ", ui::Face::Regular, false, false}, {"", ui::Face::Regular, false, true},
      {" ", ui::Face::Regular, false, false}, {":smile: @anna", ui::Face::Mono, false, false},  // code as written
      {" :nope:", ui::Face::Regular, false, false},
  };
  // Asserted before the loop, which indexes both lists with the same i and would read past the end
  // of a shorter section list.
  ASSERT_EQ(job.sections().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& s = job.sections()[i];
    const Expected& e = expected[i];
    if (e.image) {
      EXPECT_EQ(s.image, smile) << i;
      EXPECT_EQ(s.image_size, (ui::Vec2{18, 18}));
      continue;
    }
    EXPECT_EQ(job.text().substr(s.begin, s.end - s.begin), e.text) << i;
    EXPECT_EQ(s.format.face, e.face) << i;
    EXPECT_EQ(s.format.color == look.mention, e.mention) << i;
  }
}

TEST(MessageText, AKnownEmojiWithoutAPictureStaysText) {
  MessageTextLook look;
  ui::TextJob job;
  // The name counts as known, but the texture callback returns an empty id, so the shortcode has
  // to stay in the text with both its colons.
  append_message_text(
      job, "a :smile:", look, [](std::string_view) { return true; }, [](std::string_view) { return ui::TextureId{}; });
  EXPECT_EQ(job.text(), "a :smile:");
}

TEST(MessageText, SpoilersAreCoveredByAtLeastThreeMarksPerCharacterUntilTheirOwnSegmentIsRevealed) {
  // The cover is as long as the text in characters, with a minimum of three: "ab" gives 3 and ten
  // digits give 10. The two thumbs are eight bytes but two characters, so they also give 3.
  struct Case {
    std::string_view spoiler;
    std::size_t marks;
  };
  // Characters, not bytes: "ёжик" is eight bytes.
  for (const Case c : {Case{"a", 3}, Case{"ab", 3}, Case{"abc", 3}, Case{"0123456789", 10}, Case{"ёжик", 4},
                       Case{"👍👍", 3}}) {
    EXPECT_EQ(spoiler_cover_length(c.spoiler), c.marks) << c.spoiler;
  }
  MessageTextLook look;
  look.formats[1].background = ui::rgb(0x202020);
  const auto none = [](std::string_view) { return false; };
  const auto no_picture = [](std::string_view) { return ui::TextureId{}; };
  // Segments: 0 "a ", 1 "ёж", 2 " b ", 3 "@anna x".
  const std::string_view text = "a ||ёж|| b ||@anna x||";
  // With no reveal callback both spoilers are covered: the two characters of "ёж" by three marks,
  // the seven of "@anna x" by seven.
  ui::TextJob covered;
  const auto covers = append_message_text(covered, text, look, none, no_picture);
  EXPECT_EQ(covered.text(), "a ▒▒▒ b ▒▒▒▒▒▒▒");
  ASSERT_EQ(covers, (std::vector<SpoilerCover>{{1, 1}, {3, 3}}));
  EXPECT_EQ(covered.sections()[1].format.background, look.formats[1].background);

  ui::TextJob second_shown;
  look.mention = ui::rgb(0x2DD4BF);
  // Only segment 3 is revealed, so it loses both its marks and its entry in the result, while
  // segment 1 keeps both.
  const auto left = append_message_text(second_shown, text, look, none, no_picture,
                                        [](std::size_t segment) { return segment == 3; });
  EXPECT_EQ(second_shown.text(), "a ▒▒▒ b @anna x");
  EXPECT_EQ(left, (std::vector<SpoilerCover>{{1, 1}}));
  // An uncovered spoiler reads as plain text, mentions included.
  EXPECT_EQ(second_shown.sections()[3].format.color, look.mention);
}

}  // namespace
}  // namespace tirna::gui::text_tests
