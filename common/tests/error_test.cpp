/*
 * Checks how errors carry messages, causes and typed details. A message error stores an id and
 * arguments and is turned into text when asked, so the expected strings are built through the
 * catalogue for the same language instead of being written out. The current language is shared
 * state, which the fixture sets to English around each test.
 */
#include "tirna/common/error.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tirna/common/message_error.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::common {
namespace {

// `status` gives the tests a value to recognise, so that finding a detail also proves it is the
// right one.
struct Refusal final : ErrorDetail {
  int status = 0;
};

class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  void TearDown() override { i18n::set_language("en"); }
};

TEST_F(ErrorTest, AMessageKeepsItsIdAndArgumentsAndIsRenderedInTheLanguageCurrentWhenShown) {
  const Error error = message_error("core-send-welcome-1", {{"count", 2}, {"e", "bob"}});
  EXPECT_EQ(error.id(), "core-send-welcome-1");
  ASSERT_EQ(error.args().size(), 2U);
  EXPECT_EQ(error.args()[0].name, "count");
  EXPECT_EQ(error.text(), i18n::format_message("en", "core-send-welcome-1", {{"count", 2}, {"e", "bob"}}));

  // The error was made while English was current. The same object must now read in Russian, while
  // `text_in` ignores the current language.
  ASSERT_TRUE(i18n::set_language("ru"));
  EXPECT_EQ(error.text(), i18n::format_message("ru", "core-send-welcome-1", {{"count", 2}, {"e", "bob"}}));
  EXPECT_EQ(error.text_in("en"), i18n::format_message("en", "core-send-welcome-1", {{"count", 2}, {"e", "bob"}}));
}

TEST_F(ErrorTest, AMessageOverAnErrorTakesTheCauseTextAsItsArgumentInEachLanguage) {
  const Error inner = message_error("core-commit-with-retry-1");
  const Error outer = message_over("core-connect-ws-1", inner);
  EXPECT_EQ(outer.id(), "core-connect-ws-1");
  // The message has a place for "e" but stores no argument for it. The text of the cause is filled
  // in at rendering time, which is why the inner part changes language along with the outer.
  EXPECT_TRUE(outer.args().empty());
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->id(), "core-commit-with-retry-1");
  for (const char* language : {"en", "ru"}) {
    ASSERT_TRUE(i18n::set_language(language));
    const std::string inner_text = i18n::format_message(language, "core-commit-with-retry-1");
    EXPECT_EQ(outer.text(), i18n::format_message(language, "core-connect-ws-1", {{"e", inner_text}}));
    // The chain adds the cause after the outer text even though that text already contains it.
    EXPECT_EQ(outer.chain_text(), outer.text() + ": " + inner_text);
  }
}

TEST_F(ErrorTest, AMessagePlacedOverACauseKeepsItsOwnArguments) {
  const Error outer = Error::over(message_error("core-send-welcome-1", {{"count", 1}, {"e", "listed"}}), Error("hidden"));
  // The "e" given explicitly wins over the cause's "hidden".
  EXPECT_EQ(outer.text(), i18n::format_message("en", "core-send-welcome-1", {{"count", 1}, {"e", "listed"}}));
  EXPECT_EQ(outer.cause()->text(), "hidden");
}

TEST_F(ErrorTest, APlainTextHasNoIdAndReadsTheSameInEveryLanguage) {
  const Error error = Error::over("outer", Error("inner"));
  EXPECT_TRUE(error.id().empty());
  ASSERT_TRUE(i18n::set_language("ru"));
  EXPECT_EQ(error.text(), "outer");
  EXPECT_EQ(error.chain_text(), "outer: inner");
}

TEST_F(ErrorTest, TypedDetailsStayFindableUnderMessagesAndAMessageCanCarryOne) {
  auto refusal = std::make_shared<Refusal>();
  refusal->status = 409;
  const Error typed = Error::with_detail("refused", refusal);
  // The detail lies two causes down, so the search has to walk the whole chain.
  const Error outer = message_over("core-connect-ws-1", Error::over("middle", typed));
  ASSERT_NE(outer.find<Refusal>(), nullptr);
  EXPECT_EQ(outer.find<Refusal>()->status, 409);
  EXPECT_EQ(message_error("core-commit-with-retry-1").find<Refusal>(), nullptr);

  const Error carried = Error::with_detail(message_over("core-connect-ws-1", Error("x")), refusal);
  // Attaching a detail keeps the id and the cause: the text is still rendered with "x".
  EXPECT_EQ(carried.id(), "core-connect-ws-1");
  EXPECT_EQ(carried.detail(), refusal.get());
  EXPECT_EQ(carried.text(), i18n::format_message("en", "core-connect-ws-1", {{"e", "x"}}));
}

}  // namespace
}  // namespace tirna::common
