// Mentioned names and their colour in the laid-out text.

#include "text/mentions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tirna::gui::text_tests {
namespace {

// Checks how many bytes of a text form a mentioned name, and which runs of a laid-out text get the
// mention colour. The length table calls mention_name_len directly, while the layout cases go
// through runs(), which lays a text out into a fresh TextJob and turns its sections into
// comparable values. Lengths count bytes, not characters: the four Cyrillic letters of "анна" give
// 8.
TEST(MentionNameLen, TakesLettersOfAnyScriptAndSingleInnerSeparators) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"alice, hi", 5},  {"ab.cde ", 6},  {"ab..", 2},    {"alice-", 5},
      {"-annas", 6},    {"анна!", 8},    {"@anna", 0},   {"!x", 0},
      {"", 0},          {"-", 0},        {".-a", 0},     {"a_1-b.c", 7},
      {"a-.b", 1},      {"x٣", 3},       {"😀a", 0},     {"ab\xFF", 2},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(mention_name_len(text), expected) << text;
  }
}

struct TextRun {
  std::string text;
  bool mention;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Gives each section back as its slice of the job's text plus whether its colour is kMention.
// Section boundaries are compared too: "@@" must come back as two runs of one "@". The base format
// keeps its default colour, so the flag relies on that default differing from kMention.
std::vector<TextRun> runs(std::string_view text) {
  constexpr platform::ui::Color kMention = platform::ui::rgb(0x4FA69E);
  platform::ui::TextJob job;
  platform::ui::TextFormat base;
  base.face = platform::ui::Face::Bold;
  layout_message_text(job, text, base, kMention);
  std::vector<TextRun> out;
  for (const auto& s : job.sections()) {
    const bool mention = s.format.color == kMention;
    EXPECT_EQ(s.format.face, platform::ui::Face::Bold);  // the base format is kept
    out.push_back({job.text().substr(s.begin, s.end - s.begin), mention});
  }
  return out;
}

TEST(LayoutMessageText, ColoursEachMentionAndNothingElse) {
  struct Case {
    std::string text;
    std::vector<TextRun> expected;
  };
  const Case cases[] = {
      {"write to @anna.", {{"write to ", false}, {"@anna", true}, {".", false}}},
      {"@anna@host", {{"@anna@host", true}}},
      {"@ alone", {{"@", false}, {" alone", false}}},
      {"someone@host", {{"someone", false}, {"@host", true}}},
      {"@anna@ x", {{"@anna", true}, {"@", false}, {" x", false}}},
      {"@a@b@c", {{"@a@b", true}, {"@c", true}}},
      {"no mention", {{"no mention", false}}},
      {"@@", {{"@", false}, {"@", false}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runs(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tirna::gui::text_tests
