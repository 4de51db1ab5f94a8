// Markup segments and emoji shortcodes of message texts.

#include "text/segments.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tirna::gui::text_tests {
namespace {

using K = SegmentKind;

// Checks the two splitters for message texts: split_message_segments cuts at markup pairs, and
// split_emoji_shortcodes cuts out the emoji names that a callback accepts. Each runs through a
// table that gives the full expected list, and in both an empty text gives an empty list.
TEST(MessageSegments, CutAtTheMarkupPairs) {
  struct Case {
    std::string text;
    std::vector<MessageSegment> expected;
  };
  // A mark without a partner stays plain text and ends its segment, so "a*b" gives "a*" and "b".
  // Pairs do not nest: what stands between them is kept raw. In "***a***" the first two stars
  // open, the next two after "*a" close, and one star is left over.
  const Case cases[] = {
      {"a ||b|| c", {{K::Plain, "a "}, {K::Spoiler, "b"}, {K::Plain, " c"}}},
      {"||||", {{K::Plain, "||"}, {K::Plain, "||"}}},
      {"**a**", {{K::Strong, "a"}}},
      {"*a* **b**", {{K::Emphasis, "a"}, {K::Plain, " "}, {K::Strong, "b"}}},
      {"`a\nb`", {{K::Plain, "`"}, {K::Plain, "a\nb`"}}},
      {"x `code` y", {{K::Plain, "x "}, {K::Code, "code"}, {K::Plain, " y"}}},
      {"**", {{K::Plain, "**"}}},
      {"||**no nesting**||", {{K::Spoiler, "**no nesting**"}}},
      {"a*b", {{K::Plain, "a*"}, {K::Plain, "b"}}},
      {"", {}},
      {"plain", {{K::Plain, "plain"}}},
      {"***a***", {{K::Strong, "*a"}, {K::Plain, "*"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_message_segments(c.text), c.expected) << c.text;
  }
}

TEST(MessageSegments, AreViewsIntoTheText) {
  const std::string text = "say ||this||";
  const auto segments = split_message_segments(text);
  ASSERT_EQ(segments.size(), 2u);
  // The spoiler's text starts after "say " and the two bars, 4 + 2 = 6 bytes in. Equal pointers
  // show that segments borrow from the text, which must therefore outlive them.
  EXPECT_EQ(segments[1].text.data(), text.data() + 6);
}

TEST(EmojiShortcodes, NeedTwoToThirtyTwoCharactersAKnownNameAndBothColons) {
  // Only "nope" is unknown, so the other rejected names fail on their length, a hyphen or a
  // missing colon.
  const auto known = [](std::string_view name) { return name != "nope"; };
  const std::string n32(32, 'a');
  const std::string n33(33, 'a');
  const std::string n33_text = ":" + n33 + ":";
  using P = TextPieceKind;
  struct Case {
    std::string text;
    std::vector<TextPiece> expected;
  };
  // The colon that ends a rejected name can still open the next one: in ":nope:ok:" the middle
  // colon starts "ok".
  const std::vector<Case> cases = {
      {":a:", {{P::Text, ":a:"}}},
      {":ab:", {{P::Emoji, "ab"}}},
      {":" + n32 + ":", {{P::Emoji, n32}}},
      {n33_text, {{P::Text, n33_text}}},
      {"::smile::", {{P::Text, ":"}, {P::Emoji, "smile"}, {P::Text, ":"}}},
      {"hi :nope:ok: there", {{P::Text, "hi :nope"}, {P::Emoji, "ok"}, {P::Text, " there"}}},
      {":smile", {{P::Text, ":smile"}}},
      {":sm-ile:", {{P::Text, ":sm-ile:"}}},
      {"a:b_1:c", {{P::Text, "a"}, {P::Emoji, "b_1"}, {P::Text, "c"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_emoji_shortcodes(c.text, known), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tirna::gui::text_tests
