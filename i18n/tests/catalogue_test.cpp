/*
 * Exercises the public message functions against the built-in texts: formatting with fallback,
 * switching the language, the cache behind tr, and negotiation. The current language is
 * process-wide state, so the tests that depend on it share a fixture that puts "ru" back. The
 * parameterised tests pass in what they need and leave that state alone.
 */
#include "tirna/i18n/catalogue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tirna/testing/allocation_watch.hpp"

namespace tirna::i18n {
namespace {

// Each test leaves the process in its starting language.
class CatalogueTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT has ended the test early, so the next test still starts in
  // Russian.
  void TearDown() override { set_language("ru"); }
};

TEST_F(CatalogueTest, StartsInRussian) {
  EXPECT_EQ(current_language(), "ru");
  EXPECT_EQ(tr("language-name"), "Русский");
}

struct FormatCase {
  const char* language;
  const char* id;
  std::vector<MessageArg> args;
  const char* text;
};

class FormatMessage : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatMessage, GivesTheTextOrFallsBack) {
  const auto& c = GetParam();
  const std::string text = format_message(c.language, c.id, c.args);
  EXPECT_EQ(text, c.text);
  // U+2068 and U+2069 are the isolation marks Fluent implementations may put around inserted
  // values; texts here must come without them.
  EXPECT_EQ(text.find("\u2068"), std::string::npos);
  EXPECT_EQ(text.find("\u2069"), std::string::npos);
}

// Russian needs three plural forms: 1 and 21 share one, 2 takes another and 5 the third. "de" and
// "EN" match no table code exactly, so they give the Russian text. "test-messages.title.extra"
// asks for an attribute called "title.extra" and "test-messages." for one with an empty name;
// neither language has them, so the id comes back.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatMessage,
    ::testing::Values(
        FormatCase{"en", "test-messages", {{"count", 1}}, "1 message"},
        FormatCase{"ru", "test-messages", {{"count", 1}}, "1 сообщение"},
        FormatCase{"en", "test-messages", {{"count", 5}}, "5 messages"},
        FormatCase{"ru", "test-messages", {{"count", 5}}, "5 сообщений"},
        FormatCase{"ru", "test-messages", {{"count", 2}}, "2 сообщения"},
        FormatCase{"ru", "test-messages", {{"count", 21}}, "21 сообщение"},
        FormatCase{"en", "test-messages", {{"count", 1.5}}, "1.5 messages"},
        FormatCase{"en", "test-messages", {{"count", 3}, {"unused", "x"}}, "3 messages"},
        FormatCase{"en", "test-messages", {}, "{$count} messages"},
        FormatCase{"en", "test-messages.title", {}, "Messages"},
        FormatCase{"ru", "test-messages.title", {}, "Сообщения"},
        FormatCase{"en", "language-name", {}, "English"},
        FormatCase{"de", "language-name", {}, "Русский"},
        FormatCase{"EN", "language-name", {}, "Русский"},
        FormatCase{"en", "no-such-id", {}, "no-such-id"},
        FormatCase{"en", "language-name.nope", {}, "language-name.nope"},
        FormatCase{"en", "test-messages.title.extra", {}, "test-messages.title.extra"},
        FormatCase{"en", "test-messages.", {}, "test-messages."}));

TEST_F(CatalogueTest, FormatMessageInHasNoArguments) {
  EXPECT_EQ(format_message_in("en", "language-name"), "English");
  // With no arguments the placeholder appears as written instead of failing the call.
  EXPECT_EQ(format_message_in("ru", "test-messages"), "{$count} сообщения");
}

TEST_F(CatalogueTest, SetLanguageAcceptsOnlyTheExactCodes) {
  ASSERT_TRUE(set_language("en"));
  // Language is set to "en" first, away from the starting one, so a refused code that reset it to
  // "ru" would be noticed.
  for (const char* refused : {"EN", "en ", "de", "", "ru-RU"}) {
    EXPECT_FALSE(set_language(refused)) << refused;
    EXPECT_EQ(current_language(), "en") << refused;
  }
  EXPECT_TRUE(set_language("ru"));
  EXPECT_EQ(current_language(), "ru");
}

TEST_F(CatalogueTest, CurrentLanguageDoesNotBorrowTheCallersText) {
  std::string code = "en";
  ASSERT_TRUE(set_language(code));
  // Same length as before, so the string is overwritten in place and a view of the caller's buffer
  // would now read "xx".
  code = "xx";
  EXPECT_EQ(current_language(), "en");
}

TEST_F(CatalogueTest, CachedTextsOutliveALanguageChange) {
  ASSERT_TRUE(set_language("ru"));
  const std::string_view russian = tr("test-messages.title");
  EXPECT_EQ(russian, "Сообщения");
  ASSERT_TRUE(set_language("en"));
  EXPECT_EQ(tr("test-messages.title"), "Messages");
  // `russian` must still be readable after another language has added its own entry to the cache.
  EXPECT_EQ(russian, "Сообщения");
  ASSERT_TRUE(set_language("ru"));
  // Comparing addresses shows that the first entry is found again; an equal text built anew would
  // have another address.
  EXPECT_EQ(tr("test-messages.title").data(), russian.data());
}

TEST_F(CatalogueTest, TrOwnsTheTextOfAnUnknownId) {
  std::string_view text;
  {
    // `id` dies at the end of this block. An unknown id is its own text, so returning a view of
    // the argument would leave `text` dangling.
    std::string id = "gui-not-in-the-catalogue";
    text = tr(id);
  }
  EXPECT_EQ(text, "gui-not-in-the-catalogue");
}

TEST_F(CatalogueTest, TrAllocatesNothingOnAHit) {
  const std::string id = "language-name";
  // Fills the cache, and builds the catalogue if this is its first use, so that the counted calls
  // are pure hits. `id` is likewise built outside the counted part.
  tr(id);
  EXPECT_EQ(tirna::testing::count_allocations([&] {
              for (int i = 0; i < 100; ++i) tr(id);
            }),
            0u);
}

TEST_F(CatalogueTest, ConcurrentCallersSeeWholeTexts) {
  std::vector<std::thread> threads;
  // One counter per thread: each thread writes its own element, so no lock is needed.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        const std::string_view text = tr("language-name");
        // Either language is right, because the switch may fall between any two calls; anything
        // else means a damaged or mixed text.
        if (text != "English" && text != "Русский") ++bad[t];
      }
    });
  }
  for (int i = 0; i < 2000; ++i) set_language(i % 2 == 0 ? "en" : "ru");
  // `bad` may be read only after the joins, which order the threads' writes before the check.
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(bad, ::testing::Each(0));
}

// The order matters beyond this list: negotiate_language falls back to the first entry.
TEST(Languages, SupportedInTableOrder) {
  EXPECT_EQ(supported_languages(), (std::vector<std::string>{"en", "ru"}));
}

struct NegotiateCase {
  const char* preferences;
  const char* chosen;
};

class NegotiateLanguage : public ::testing::TestWithParam<NegotiateCase> {};

TEST_P(NegotiateLanguage, TakesTheFirstSupportedPreference) {
  EXPECT_EQ(negotiate_language(GetParam().preferences), GetParam().chosen) << GetParam().preferences;
}

// Position decides, not weight. In "fr, EN-gb ; q=0.1" the entry "fr" is unknown; the next is cut
// at ";", trimmed to "EN-gb", cut at "-" and lower-cased to "en". An empty entry, as in "de,,ru",
// is passed over. "english" and "rus" must match as whole subtags, so they end at the default
// "en".
INSTANTIATE_TEST_SUITE_P(Cases, NegotiateLanguage,
                         ::testing::Values(NegotiateCase{"de-DE,ru;q=0.9,en;q=0.8", "ru"},
                                           NegotiateCase{"fr, EN-gb ; q=0.1", "en"},
                                           NegotiateCase{"en_US.UTF-8", "en"},
                                           NegotiateCase{"RU", "ru"},
                                           NegotiateCase{"de,,ru", "ru"},
                                           NegotiateCase{"ru-RU,en", "ru"},
                                           NegotiateCase{"", "en"},
                                           NegotiateCase{"C", "en"},
                                           NegotiateCase{"english", "en"},
                                           NegotiateCase{"rus", "en"},
                                           NegotiateCase{"fr", "en"}));

}  // namespace
}  // namespace tirna::i18n
