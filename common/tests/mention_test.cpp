/*
 * Checks how "@" mentions are found in message text, for one user and for the words that address
 * everybody, and how bytes are shortened to hex. A match needs the name right after the sign and a
 * word boundary behind it; a failed candidate does not stop the search further on.
 */
#include "tirna/common/mention.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tirna::common {
namespace {

TEST(Mention, MentionSignAnywhere) {
  EXPECT_FALSE(has_mention_sign("hello there"));
  EXPECT_FALSE(has_mention_sign(""));
  EXPECT_TRUE(has_mention_sign("mail@example"));
  EXPECT_TRUE(has_mention_sign("@"));
}

TEST(Mention, NameEndsAtWordBoundary) {
  struct Case {
    const char* text;
    bool mentions;
  };
  // A letter, digit or underscore continues the name, in scripts beyond ASCII too. A dot or hyphen
  // does so only when such a character follows it: "@anna.b" is another name, "@anna.," is a
  // mention. What stands before the "@" does not matter.
  const Case cases[] = {
      {"@anna", true},
      {"@Anna, hi", true},
      {"hi @ANNA!", true},
      {"x@anna", true},
      {"@anna@bob", true},
      {"@anna\tnext", true},
      {"@annabel", false},
      {"@anna_b", false},
      {"@anna2", false},
      {"@anna٣", false},  // Arabic-Indic digit three: numeric
      {"@annaé", false},  // a letter beyond ASCII continues the name
      {"@anna.b", false},
      {"@anna.", true},
      {"@anna. next", true},
      {"@anna.,", true},
      {"@anna-", true},
      {"@anna- ", true},
      {"@anna-b", false},
      {"@anna-é", false},
      {"@anna-_", false},
      {"@annabel and @anna", true},
      {"@annabel @anna_x @anna.", true},
      {"anna", false},
      {"@ann", false},
      {"@ anna", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mentions_user(c.text, "anna"), c.mentions) << c.text;
}

TEST(Mention, CaseIgnoredByUnicodeRules) {
  EXPECT_TRUE(mentions_user("@ИВАН привет", "иван"));
  EXPECT_TRUE(mentions_user("@иван", "ИВАН"));
  EXPECT_TRUE(mentions_user("@ÉLODIE", "élodie"));
  EXPECT_TRUE(mentions_user("@ΣΟΦΙΑ", "σοφια"));
  EXPECT_FALSE(mentions_user("@ИВАНА", "иван"));
}

// Without its own rule an empty name would match a lone "@", since the end of the text is a
// boundary.
TEST(Mention, EmptyNameNeverMentioned) {
  EXPECT_FALSE(mentions_user("@", ""));
  EXPECT_FALSE(mentions_user("@anna", ""));
}

TEST(Mention, Everybody) {
  for (const char* text : {"@everyone", "@here", "@все", "@Все", "@HERE!", "hi @everyone.", "@everyones @here"}) {
    EXPECT_TRUE(mentions_everyone(text)) << text;
  }
  for (const char* text : {"@everyones", "@herein", "@всем", "everyone", "@every one", ""}) {
    EXPECT_FALSE(mentions_everyone(text)) << text;
  }
}

TEST(Mention, ShortHex) {
  EXPECT_EQ(short_hex(Bytes{}), "");
  EXPECT_EQ(short_hex(Bytes{0x01, 0xAB, 0xFF}), "01abff");
  Bytes twenty(20);
  // Twenty bytes show the cut after 8 bytes, or 16 digits. From index 16 the cast wraps to 0x00,
  // but those bytes lie past the cut.
  for (std::size_t i = 0; i < twenty.size(); ++i) twenty[i] = static_cast<std::uint8_t>(0xF0 + i);
  EXPECT_EQ(short_hex(twenty), "f0f1f2f3f4f5f6f7");
  EXPECT_EQ(short_hex(Bytes{0, 1, 2, 3, 4, 5, 6, 7}), "0001020304050607");
}

}  // namespace
}  // namespace tirna::common
