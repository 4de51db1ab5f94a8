/*
 * Covers the path of a proposed account name: normalising, validating, and turning a refusal into
 * a node code or a translated message. Validation does not normalise by itself, so uppercase input
 * is refused unless normalize_username ran first, as it does for the hint. Display names follow
 * separate, looser rules with their own errors. The text tests run once per language and depend on
 * the language set in i18n, which the fixture switches and restores.
 */
#include "tirna/common/username.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tirna/i18n/catalogue.hpp"

namespace tirna::common {
namespace {

using E = UsernameError;

// Trims Unicode white space such as U+3000 and U+00A0. Letters outside A to Z pass unchanged and
// are left for validation to refuse.
TEST(Username, Normalize) {
  EXPECT_EQ(normalize_username("  Bob.SMITH\t"), "bob.smith");
  EXPECT_EQ(normalize_username("\u3000anna\u00a0"), "anna");
  EXPECT_EQ(normalize_username("Ölaf"), "Ölaf");  // only A to Z are lowered
  EXPECT_EQ(normalize_username("ИВАН"), "ИВАН");
}

TEST(Username, ValidationOrder) {
  struct Case {
    std::string name;
    std::optional<UsernameError> error;
  };
  // The first broken rule wins: characters, then length, edges and doubled separators. "-a--b"
  // breaks the last two and reports the edge. Lengths 3 and 32 are both allowed. "deleted"
  // followed by a hyphen is forbidden with whatever valid ending is tried here, while "deleted_1"
  // and "deleted1" pass.
  const Case cases[] = {
      {"abc", {}},
      {std::string(32, 'a'), {}},
      {"a-b.c_d", {}},
      {"admins", {}},
      {"deleted_1", {}},
      {"deleted1", {}},
      {"0x9", {}},
      {"", E::TooShort},
      {"ab", E::TooShort},
      {std::string(33, 'a'), E::TooLong},
      {"AB", E::BadChar},
      {"Bob", E::BadChar},
      {"иван", E::BadChar},
      {"bob smith", E::BadChar},
      {"Admin", E::BadChar},
      {normalize_username("Ölaf"), E::BadChar},
      {std::string(40, 'A'), E::BadChar},  // the character check runs before the length checks
      {"-abc", E::BadEdge},
      {".abc", E::BadEdge},
      {"abc_", E::BadEdge},
      {"-", E::TooShort},  // the length check runs before the edge check
      {"a--b", E::DoubleSeparator},
      {"a._b", E::DoubleSeparator},
      {"a_-b", E::DoubleSeparator},
      {"-a--b", E::BadEdge},
      {"admin", E::Forbidden},
      {"tirna", E::Forbidden},
      {"administrator", E::Forbidden},
      {"root", E::Forbidden},
      {"deleted", E::Forbidden},
      {"deleted-1", E::Forbidden},
      {"deleted-bob.x", E::Forbidden},
  };
  for (const auto& c : cases) {
    const auto result = validate_username(c.name);
    if (c.error) {
      // Must be fatal, because the next line reads the error, which exists only on a refusal.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
}

TEST(Username, ReservedNamesAreExactlyThese) {
  for (const char* name : {"root", "help", "info", "null", "admin", "tirna", "system", "support", "deleted", "security",
                           "official", "moderator", "administrator"}) {
    EXPECT_TRUE(is_reserved_username(name)) << name;
  }
  // Compares the whole name with exact case. "deleted-1" is not in this list, so the refusal of
  // that prefix comes from validate_username and not from here.
  for (const char* name : {"Root", "admins", "deleted-1", "", "adm"}) EXPECT_FALSE(is_reserved_username(name)) << name;
}

TEST(Username, NodeCodesMapBothWays) {
  const std::pair<const char*, UsernameError> codes[] = {
      {"username_too_short", E::TooShort},
      {"username_too_long", E::TooLong},
      {"username_bad_char", E::BadChar},
      {"username_bad_edge", E::BadEdge},
      {"username_double_separator", E::DoubleSeparator},
      {"username_forbidden", E::Forbidden},
  };
  for (const auto& [code, error] : codes) {
    EXPECT_EQ(username_error_from_code(code), error) << code;
    EXPECT_EQ(username_error_code(error), code);
  }
  // Codes are matched exactly, without trimming or lowering, and an unknown one gives no value
  // instead of a default error.
  for (const char* other : {"USERNAME_DOUBLE_SEPARATOR", "username_double_separator ", "", "username"}) {
    EXPECT_EQ(username_error_from_code(other), std::nullopt) << other;
  }
}

// Runs each text test under the language given as its parameter. The expected strings are picked
// by english(), so any other language is compared with the Russian texts; adding a third one means
// extending the tables too.
class UsernameTexts : public ::testing::TestWithParam<const char*> {
 protected:
  // A fatal failure here skips the test body, so texts are not compared in the wrong language.
  void SetUp() override { ASSERT_TRUE(i18n::set_language(GetParam())); }
  // The language outlives the test, so it is put back for tests that run later.
  void TearDown() override { i18n::set_language("en"); }
  // The string_view makes this compare characters; two plain pointers would compare addresses.
  bool english() const { return std::string_view(GetParam()) == "en"; }
};

TEST_P(UsernameTexts, Messages) {
  const std::pair<UsernameError, std::pair<const char*, const char*>> texts[] = {
      {E::TooShort,
       {"The name is too short — at least 3 characters are needed", "Имя слишком короткое — нужно от 3 символов"}},
      {E::TooLong,
       {"The name is too long — no more than 32 characters", "Имя слишком длинное — не больше 32 символов"}},
      {E::BadChar,
       {"A name can contain only lowercase Latin letters, digits and the characters _ . - (a name in another "
        "script can be set in the profile as the display name)",
        "В имени можно только строчные латинские буквы, цифры и знаки _ . - (имя на русском можно задать в "
        "профиле как отображаемое)"}},
      {E::BadEdge,
       {"The name must start and end with a letter or a digit",
        "Имя должно начинаться и заканчиваться буквой или цифрой"}},
      {E::DoubleSeparator,
       {"A name can't have two of _ . - in a row", "В имени не может быть двух знаков _ . - подряд"}},
      {E::Forbidden, {"This name is reserved — choose another one", "Это имя зарезервировано — выберите другое"}},
  };
  for (const auto& [error, text] : texts) {
    EXPECT_EQ(username::message(error), english() ? text.first : text.second);
  }
}

// The hint looks at the normalised name. It stays silent for blank input and when trimming alone
// gives a valid name, reports a lowered name, and otherwise returns the validation message.
// "ADMIN" is therefore reported as reserved and not as a bad character.
TEST_P(UsernameTexts, Hint) {
  EXPECT_EQ(username::hint(""), std::nullopt);
  EXPECT_EQ(username::hint("   "), std::nullopt);
  EXPECT_EQ(username::hint("  bob  "), std::nullopt);
  EXPECT_EQ(username::hint(" Bob "), english()
                                         ? "The new account will get the name “bob” — names are written in lowercase"
                                         : "Новый аккаунт получит имя «bob» — имена пишутся строчными");
  EXPECT_EQ(username::hint("Bo"), std::string(username::message(E::TooShort)));
  EXPECT_EQ(username::hint("B!b"), std::string(username::message(E::BadChar)));
  EXPECT_EQ(username::hint("ADMIN"), std::string(username::message(E::Forbidden)));
}

TEST_P(UsernameTexts, DisplayName) {
  const std::string control = english() ? "A display name can't contain control characters"
                                        : "В отображаемом имени не может быть служебных символов";
  const std::string too_long =
      english() ? "A display name is no longer than 32 characters" : "Отображаемое имя — не длиннее 32 символов";
  // Flattens the result to one string, so that an unexpected success shows up as "accepted" in the
  // failure output.
  auto refusal = [](std::string_view proposed) {
    const auto result = username::display_name(proposed);
    return result ? std::string("accepted") : result.error().text();
  };

  // Blank input is no error: it succeeds with no name, which differs from a refusal.
  EXPECT_EQ(username::display_name(""), std::nullopt);
  EXPECT_EQ(username::display_name(" \t\n\u3000"), std::nullopt);
  // Runs of white space become one space and the ends are trimmed. Tab, newline and U+2028 count
  // as white space here, so they are not refused as control characters.
  EXPECT_EQ(username::display_name("  Anna  \t Maria "), "Anna Maria");
  EXPECT_EQ(username::display_name("Анна\u2028Мария"), "Анна Мария");
  EXPECT_EQ(username::display_name(std::string(32, 'x')), std::string(32, 'x'));
  std::string cyrillic;
  for (int i = 0; i < 32; ++i) cyrillic += "Ж";  // 32 characters, 64 bytes
  EXPECT_EQ(username::display_name(cyrillic), cyrillic);
  // The 33rd character is refused; the limit counts characters after the white space is collapsed,
  // not bytes.
  EXPECT_EQ(refusal(cyrillic + "ж"), too_long);
  // 40 characters whose white space collapses to 32.
  EXPECT_EQ(username::display_name("    abcdefghijklmno    pqrstuvwxyzabcde   "), "abcdefghijklmno pqrstuvwxyzabcde");

  EXPECT_EQ(refusal("Anna\u200dMaria"), control);
  // The length is passed explicitly because the string would otherwise stop at the zero byte.
  EXPECT_EQ(refusal(std::string("a\0b", 3)), control);
  // Mostly the two ends of ranges of invisible characters, such as U+202A and U+202E, so an
  // off-by-one in a range check is caught.
  for (const char* hidden : {"a\x1f", "a\x7f", "a\u0080", "a\u009f", "a\u200b", "a\u200f", "a\u202a", "a\u202e",
                             "a\u2066", "a\u2069", "\ufeffa"}) {
    EXPECT_EQ(refusal(hidden), control) << hidden;
  }
  EXPECT_EQ(refusal(std::string(33, 'x')), too_long);
  EXPECT_EQ(refusal(std::string(40, 'x') + "\u200e"), control);  // the character check comes first
}

INSTANTIATE_TEST_SUITE_P(Languages, UsernameTexts, ::testing::Values("en", "ru"));

}  // namespace
}  // namespace tirna::common
