/*
 * Checks build_catalogue on small hand-made language tables and on the built-in one. The
 * parameterised cases each hold one fault and compare the whole diagnostic; the remaining tests
 * check table order, look-up by code and the list of built-in resources.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_data.hpp"

namespace tirna::i18n {
namespace {

// `languages` holds spans into `resources`. Moving a Fixture keeps them valid, since a moved
// vector hands over its buffer, but the spans of a copy would still point into the original.
struct Fixture {
  std::vector<EmbeddedResource> resources;
  std::vector<EmbeddedLanguage> languages;
};

// One language `code` with resources a.ftl and b.ftl.
Fixture one_language(std::string_view code, std::string_view a, std::string_view b) {
  Fixture f;
  // Must be filled before the next line takes a span of it, and not resized afterwards.
  f.resources = {{"a.ftl", a}, {"b.ftl", b}};
  f.languages = {{code, f.resources}};
  return f;
}

// `name` becomes part of the test's name, so it keeps to letters, digits and underscores.
struct DiagnosticCase {
  const char* name;
  const char* code;
  const char* a;
  const char* b;
  const char* diagnostic;
};

class BuildDiagnostics : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(BuildDiagnostics, NameLanguageResourceAndErrors) {
  const auto& c = GetParam();
  Fixture f = one_language(c.code, c.a, c.b);
  auto built = build_catalogue(f.languages);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), c.diagnostic);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BuildDiagnostics,
    ::testing::Values(
        DiagnosticCase{"not_a_language", "not a code", "x = 1\n", "", "язык каталога «not a code» — не идентификатор языка"},
        DiagnosticCase{"syntax_error", "ru", "x = 1\n", "y = 2\nz\n", "ru/b.ftl: ошибка Fluent: line 2: expected \"=\""},
        DiagnosticCase{"duplicate_across_resources", "en", "x = 1\n", "y = 2\nx = 3\n",
                       "en/b.ftl: повтор ключей: line 2: message \"x\" is already defined"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildCatalogue, KeepsEveryLanguageInTableOrder) {
  std::vector<EmbeddedResource> en = {{"a.ftl", "x = one\n"}};
  std::vector<EmbeddedResource> ru = {{"a.ftl", "x = один\n"}};
  std::vector<EmbeddedLanguage> languages = {{"en", en}, {"ru", ru}};
  auto built = build_catalogue(languages);
  // The streamed error() is evaluated only when the assertion fails, which is when an error
  // exists.
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_EQ(built->languages.size(), 2u);
  EXPECT_EQ(built->languages[0].code, "en");
  EXPECT_EQ(built->languages[1].code, "ru");
  EXPECT_EQ(built->bundle("de"), nullptr);
  const auto* message = built->bundle("ru")->message("x");
  // Guards the dereference of `message` below.
  ASSERT_NE(message, nullptr);
  std::vector<std::string> errors;
  EXPECT_EQ(built->bundle("ru")->format_pattern(*message->value, {}, errors), "один");
}

// Adding, renaming or reordering a resource means changing this list. The completeness test pairs
// the two languages' resources by position, so both must keep the same order.
TEST(BuildCatalogue, BuiltInTableHasTenResourcesPerLanguageInOrder) {
  const std::vector<std::string_view> names = {"android-rs.ftl", "android.ftl", "core.ftl",     "gui.ftl",
                                               "meta.ftl",       "shared.ftl",  "test.ftl",     "web-html.ftl",
                                               "web-js.ftl",     "web-rs.ftl"};
  const auto languages = embedded_languages();
  ASSERT_EQ(languages.size(), 2u);
  EXPECT_EQ(languages[0].code, "en");
  EXPECT_EQ(languages[1].code, "ru");
  for (const auto& language : languages) {
    std::vector<std::string_view> files;
    for (const auto& resource : language.resources) files.push_back(resource.file_name);
    EXPECT_EQ(files, names) << language.code;
  }
  // Building the table here reports a faulty text as a test failure, where catalogue() would abort
  // the whole process.
  auto built = build_catalogue(languages);
  EXPECT_TRUE(built.has_value()) << built.error();
}

}  // namespace
}  // namespace tirna::i18n
