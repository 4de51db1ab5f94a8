// The one-line preview of each kind of message, and numbers without grouping.

#include "text/preview.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "text/format_int.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/core/wire/sticker.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui::text_tests {
namespace {

// Checks the one-line text that message_preview makes from a message, and the decimal text from
// format_int. file_payload encodes a file reference with a given name and MIME type, which the
// tests pass in directly or wrapped in a forward. Most expected texts are English, so the fixture
// selects that language before each preview test.
std::string file_payload(std::string name, std::string mime) {
  const common::Bytes key(32, 7);
  return core::encode_file_ref(core::new_file_ref(common::Uuid{}, key, std::move(name), std::move(mime), 10, {}));
}

class MessagePreview : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
};

TEST_F(MessagePreview, NamesEachPayloadKindAndFlattensPlainText) {
  const std::string photo = file_payload("cat.png", "image/png");
  const std::string voice = file_payload("note.webm", "audio/webm");
  const std::string pdf = file_payload("a.pdf", "application/pdf");
  // A MIME type of "audio" without a slash does not make a voice message, so this payload is
  // previewed by its file name, like the PDF.
  const std::string odd = file_payload("x", "audio");
  const std::pair<std::string, std::string> cases[] = {
      {"Hello\n\n  **world**  ||hidden||", "Hello world ▒▒▒"},
      {"a ||a much longer secret|| b", "a ▒▒▒ b"},
      {photo, "📷 Photo"},
      {voice, "🎤 Voice message"},
      {pdf, "📎 a.pdf"},
      {odd, "📎 x"},
      {core::encode_forwarded(core::new_forwarded("anna", photo)), "📷 Photo"},
      {core::encode_forwarded(core::new_forwarded("anna", "  *so*  it\tgoes ")), "so it goes"},
      {"\u00A0\u2003", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(message_preview(text), expected) << text;
  }
}

TEST_F(MessagePreview, AForwardedTextReadsAsTheSameTextSentDirectly) {
  const std::string text = "see `this`\nand ||that||";
  // Compares two results instead of a fixed text, so the forwarded path has to flatten code, line
  // breaks and spoilers just as the direct one does.
  EXPECT_EQ(message_preview(core::encode_forwarded(core::new_forwarded("anna", text))), message_preview(text));
}

TEST_F(MessagePreview, IsInTheCurrentLanguage) {
  const std::string photo = file_payload("cat.png", "image/png");
  ASSERT_TRUE(i18n::set_language("ru"));
  EXPECT_EQ(message_preview(photo), i18n::format_message_in("ru", "gui-app-message-preview-1"));
  // Would catch a Russian lookup that falls back to the English text, which the comparison with
  // the catalogue alone could miss.
  EXPECT_NE(message_preview(photo), "📷 Photo");
  ASSERT_TRUE(i18n::set_language("en"));
}

TEST(FormatInt, WritesEveryValueWithoutGrouping) {
  // INT_MIN has no positive counterpart in 32 bits, so a conversion that negates first would
  // overflow; 1234567 would show a thousands separator.
  const std::pair<std::int32_t, std::string> cases[] = {
      {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}, {0, "0"}, {-7, "-7"}, {1234567, "1234567"}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(format_int(value), expected);
  }
}

}  // namespace
}  // namespace tirna::gui::text_tests
