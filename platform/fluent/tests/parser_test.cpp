/*
 * Checks how source text is turned into messages, and which line is named when it can't be. The
 * first table goes all the way from source to formatted text, so it covers whitespace, escapes and
 * selectors by their visible result. A separate test looks at the parsed messages directly, and
 * the last ones expect parse_resource to fail and compare the reported lines. A failed parse
 * returns a list of errors in place of the resource.
 */
#include "tirna/platform/fluent/parser.hpp"

#include <gtest/gtest.h>

#include "render.hpp"

namespace tirna::platform::fluent {
namespace {

using testing::bundle_of;
using testing::render;

struct TextCase {
  const char* name;
  const char* source;
  const char* text;  // of message "m"
};

// Each row's source must define a message "m", as that is the one the test formats; other entries
// in it are only surroundings.
class PatternText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PatternText, FormatsAsFluentDoes) {
  EXPECT_EQ(render(bundle_of(GetParam().source), "m").text, GetParam().text);
}

// Indentation is the subtle part. The smallest indent among the lines of a block is removed from
// each of them: indents of 6 and 2 leave "one" with 4 spaces and "two" with none. A line of only
// spaces becomes an empty line and doesn't count towards that minimum; otherwise the 3 spaces in
// "blank_lines_inside_kept" would leave "two" with one space. In "select_multiline_variant" the
// line break before the closing brace is dropped, so " end" follows "two" directly.
INSTANTIATE_TEST_SUITE_P(
    Syntax, PatternText,
    ::testing::Values(
        TextCase{"inline", "m = Hello world", "Hello world"},
        TextCase{"spaces_around_equals_and_trailing", "m   =   Hello  \n", "Hello"},
        TextCase{"continuation_lines_joined_with_newline", "m = one\n    two\n    three\n", "one\ntwo\nthree"},
        TextCase{"block_start_dedented", "m =\n    one\n      two\n    three", "one\n  two\nthree"},
        TextCase{"common_indent_is_the_smallest", "m =\n      one\n  two\n", "    one\ntwo"},
        TextCase{"blank_lines_inside_kept", "m = one\n\n   \n    two\n", "one\n\n\ntwo"},
        TextCase{"blank_lines_at_end_dropped", "m = one\n\n\nx = other\n", "one"},
        TextCase{"unindented_line_ends_pattern", "m = one\nn = two\n", "one"},
        TextCase{"placeable_at_column_one_continues", "m = one\n{ \"two\" }\n", "one\ntwo"},
        TextCase{"comments_skipped", "# c\n## group\n### file\nm = one\n# after\n", "one"},
        TextCase{"crlf_line_ends", "m = one\r\n    two\r\n", "one\ntwo"},
        TextCase{"string_literal_escapes", R"(m = { "a\"b\\c\u00E9\U01F600" })", "a\"b\\c\u00e9\U0001F600"},
        TextCase{"number_literal_keeps_fraction_digits", "m = { 1.50 } { -3 }", "1.50 -3"},
        TextCase{"nested_placeable", "m = x{ { \"y\" } }z", "xyz"},
        TextCase{"select_literal_keys_and_default",
                 "m = { \"b\" ->\n    [a] A\n    [b] B\n   *[other] O\n}", "B"},
        TextCase{"select_multiline_variant",
                 "m = Say { \"x\" ->\n   *[other]\n        one\n        two\n  } end", "Say one\ntwo end"},
        TextCase{"select_number_key", "m = { 3 ->\n    [3] three\n   *[other] many\n}", "three"},
        TextCase{"message_reference", "n = Tirna\nm = Welcome to { n }", "Welcome to Tirna"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, ReadsValueAndAttributes) {
  // "only" has an attribute and no value, which is allowed; a message with neither is an error, as
  // the "no_value" case below shows.
  auto resource = parse_resource("m = Value\n    .title = Title\n    .alt =\n        Alt\nonly =\n    .a = A\n");
  ASSERT_TRUE(resource) << describe(resource.error());
  ASSERT_EQ(resource->messages.size(), 2u);
  const Message& m = resource->messages[0];
  EXPECT_TRUE(m.value.has_value());
  ASSERT_EQ(m.attributes.size(), 2u);
  EXPECT_EQ(m.attributes[0].id, "title");
  EXPECT_EQ(m.attributes[1].id, "alt");
  EXPECT_FALSE(resource->messages[1].value.has_value());
  EXPECT_NE(resource->messages[1].attribute("a"), nullptr);
  EXPECT_EQ(resource->messages[1].line, 5u);

  // The same attributes are formatted through a bundle too. "alt" starts its text on the next
  // line, and that line break and indent must not show in the result.
  Bundle bundle = bundle_of("m = Value\n    .title = Title\n    .alt =\n        Alt\n");
  EXPECT_EQ(render(bundle, "m.title").text, "Title");
  EXPECT_EQ(render(bundle, "m.alt").text, "Alt");
}

// `line` is the line where the parser gives up, counted from 1, which may lie below the start of
// the broken entry.
struct ErrorCase {
  const char* name;
  const char* source;
  std::size_t line;
};

class SyntaxErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SyntaxErrors, AreReportedWithTheirLine) {
  auto resource = parse_resource(GetParam().source);
  ASSERT_FALSE(resource.has_value());
  // One mistake must give exactly one error, so recovery may not report the remains of the broken
  // entry again.
  ASSERT_EQ(resource.error().size(), 1u) << describe(resource.error());
  EXPECT_EQ(resource.error()[0].line, GetParam().line) << describe(resource.error());
}

INSTANTIATE_TEST_SUITE_P(
    Broken, SyntaxErrors,
    ::testing::Values(ErrorCase{"missing_equals", "ok = 1\nm one\n", 2},
                      ErrorCase{"no_value", "m =\n", 1},
                      ErrorCase{"unclosed_placeable", "a = 1\n\nm = { $x", 3},
                      ErrorCase{"stray_closing_brace", "m = a } b", 1},
                      ErrorCase{"no_default_variant", "m = { $n ->\n    [one] x\n    [other] y\n}\n", 4},
                      ErrorCase{"two_default_variants", "m = { $n ->\n   *[one] x\n   *[other] y\n}\n", 3},
                      ErrorCase{"message_reference_as_selector", "m = { n ->\n   *[other] y\n}\n", 1},
                      ErrorCase{"unterminated_string", "m = { \"abc }\n", 1},
                      ErrorCase{"comment_without_space", "#comment\nm = x\n", 1},
                      ErrorCase{"indented_entry", "  m = x\n", 1},
                      ErrorCase{"term_definition", "-brand = Tirna\n", 1},
                      ErrorCase{"term_reference", "m = { -brand }\n", 1},
                      ErrorCase{"function_call", "m = { NUMBER($n) }\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, ReportsEveryBrokenEntryAndKeepsGoing) {
  auto resource = parse_resource("a = fine\nb = { \nc = fine\nd = }\n    still junk\ne = fine\n");
  ASSERT_FALSE(resource.has_value());
  ASSERT_EQ(resource.error().size(), 2u);
  EXPECT_EQ(resource.error()[0].line, 3u);  // the placeable of b runs into line 3
  EXPECT_EQ(resource.error()[1].line, 4u);
  EXPECT_EQ(describe(resource.error()).substr(0, 8), "line 3: ");
}

}  // namespace
}  // namespace tirna::platform::fluent
