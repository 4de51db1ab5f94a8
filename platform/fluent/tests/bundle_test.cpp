/*
 * Checks what a bundle does once it holds parsed messages: choosing plural variants, writing out
 * arguments, reporting references it can't resolve, refusing duplicate ids and refusing bad
 * language tags. Most tests build a bundle from inline source with bundle_of, format one message
 * with render, then compare the text and sometimes the errors. The plural and number checks are
 * table-driven, so a new case there is one more row.
 */
#include "tirna/platform/fluent/bundle.hpp"

#include <gtest/gtest.h>

#include "render.hpp"

namespace tirna::platform::fluent {
namespace {

using testing::bundle_of;
using testing::render;

// The numeric key [0] stands beside the category keys, and each variant names its own category in
// the text. The output therefore shows which key was chosen.
constexpr const char* kPlurals =
    "items = { $count ->\n"
    "    [0] none\n"
    "    [one] { $count } item\n"
    "    [few] { $count } few\n"
    "    [many] { $count } many\n"
    "   *[other] { $count } other\n"
    "}\n";

struct PluralCase {
  const char* language;
  double count;
  const char* text;
};

class Plurals : public ::testing::TestWithParam<PluralCase> {};

// The same source is used for each language, so a difference in output for the same count comes
// from the language's plural rules alone.
TEST_P(Plurals, SelectTheLocalesCategory) {
  Bundle bundle = bundle_of(kPlurals, GetParam().language);
  EXPECT_EQ(render(bundle, "items", {{"count", GetParam().count}}).text, GetParam().text);
}

// English 0 belongs to the category "other", but the exact key [0] wins and gives "none". Russian
// goes by the last digits, with an exception for the teens: 21 is "one" and 22 is "few", while 11
// is "many". A fraction such as 1.5 falls under "other".
INSTANTIATE_TEST_SUITE_P(
    Cldr, Plurals,
    ::testing::Values(PluralCase{"en", 1, "1 item"}, PluralCase{"en", 2, "2 other"},
                      PluralCase{"en", 5, "5 other"}, PluralCase{"en", 0, "none"},
                      PluralCase{"ru", 1, "1 item"}, PluralCase{"ru", 2, "2 few"},
                      PluralCase{"ru", 5, "5 many"}, PluralCase{"ru", 11, "11 many"},
                      PluralCase{"ru", 21, "21 item"}, PluralCase{"ru", 22, "22 few"},
                      PluralCase{"ru", 1.5, "1.5 other"}));

struct NumberCase {
  double value;
  const char* text;
};

class NumberArguments : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberArguments, ShowInShortestPlainForm) {
  Bundle bundle = bundle_of("n = { $x }");
  EXPECT_EQ(render(bundle, "n", {{"x", GetParam().value}}).text, GetParam().text);
}

// Numbers get the fewest digits that still read back as the same double, so 0.1 + 0.2 shows its
// full 17 digits while 0.5 stays short. Very large and very small values are written out without
// an exponent: 1e-7 becomes 0.0000001.
INSTANTIATE_TEST_SUITE_P(Forms, NumberArguments,
                         ::testing::Values(NumberCase{3, "3"}, NumberCase{-2, "-2"}, NumberCase{0.5, "0.5"},
                                           NumberCase{0.1 + 0.2, "0.30000000000000004"},
                                           NumberCase{1234567, "1234567"},
                                           NumberCase{1e21, "1000000000000000000000"},
                                           NumberCase{1e-7, "0.0000001"}));

TEST(Bundle, FillsTextArgumentsWithoutIsolationMarks) {
  Bundle bundle = bundle_of("m = Hello, { $name }! You have { $n } new.");
  // An argument the message doesn't use is no error, and the order of the arguments need not
  // follow the order in the pattern.
  auto out = render(bundle, "m", {{"unused", std::string_view("x")}, {"name", std::string_view("Ann")}, {"n", 2.0}});
  EXPECT_EQ(out.text, "Hello, Ann! You have 2 new.");
  EXPECT_TRUE(out.errors.empty());
  // U+2068 and U+2069 are the Unicode isolation marks that Fluent implementations commonly put
  // around placeables. Here the text must come out without them.
  EXPECT_EQ(out.text.find("\u2068"), std::string::npos);
  EXPECT_EQ(out.text.find("\u2069"), std::string::npos);
}

TEST(Bundle, LaterArgumentOfTheSameNameWins) {
  Bundle bundle = bundle_of("m = { $x }");
  EXPECT_EQ(render(bundle, "m", {{"x", std::string_view("first")}, {"x", std::string_view("last")}}).text, "last");
}

TEST(Bundle, TextSelectorMatchesIdentifierKey) {
  Bundle bundle = bundle_of("m = { $g ->\n    [female] she\n   *[other] they\n}");
  EXPECT_EQ(render(bundle, "m", {{"g", std::string_view("female")}}).text, "she");
  // "one" is also the name of a plural category, but passed as text it matches no key here and
  // falls to the default.
  EXPECT_EQ(render(bundle, "m", {{"g", std::string_view("one")}}).text, "they");
}

TEST(Bundle, UnresolvedReferencesAreReportedAndShownAsWritten) {
  Bundle bundle = bundle_of(
      "var = a { $missing } b\n"
      "sel = { $missing ->\n    [one] one\n   *[other] fallback\n}\n"
      "msg = { nope } { attrs.nope } { attrs }\n"
      "attrs =\n    .a = A\n"
      "loop = { loop }\n");
  // `errors` is how many problems formatting must report; the text is still produced in each case.
  struct Case {
    const char* id;
    const char* text;
    std::size_t errors;
  };
  for (const Case& c : {Case{"var", "a {$missing} b", 1}, Case{"sel", "fallback", 1},
                        Case{"msg", "{nope} {attrs.nope} {attrs}", 3}, Case{"loop", "{???}", 1}}) {
    auto out = render(bundle, c.id);
    EXPECT_EQ(out.text, c.text) << c.id;
    EXPECT_EQ(out.errors.size(), c.errors) << c.id;
  }
}

TEST(Bundle, RefusesDuplicateIdsAndKeepsTheFirst) {
  Bundle bundle = bundle_of("a = first\n");
  auto again = parse_resource("b = fine\n\na = second\n");
  ASSERT_TRUE(again);
  auto errors = bundle.add_resource(std::move(*again));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 3u);
  EXPECT_NE(errors[0].message.find("\"a\""), std::string::npos) << errors[0].message;
  EXPECT_EQ(render(bundle, "a").text, "first");
  // The clash over "a" must not hold back the rest of the resource: "b" is added all the same.
  EXPECT_EQ(render(bundle, "b").text, "fine");
}

TEST(Bundle, CreateRefusesWhatIsNotALanguageTag) {
  for (const char* bad : {"", "not a tag", "e", "en_", "toolonglanguage"}) {
    EXPECT_FALSE(Bundle::create(bad).has_value()) << bad;
  }
  for (const char* good : {"en", "ru", "de-DE"}) {
    EXPECT_TRUE(Bundle::create(good).has_value()) << good;
  }
}

}  // namespace
}  // namespace tirna::platform::fluent
