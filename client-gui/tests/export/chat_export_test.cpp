// The exported text of a conversation and its file.

#include "export/chat_export.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tirna/common/unicode_text.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui::export_tests {
namespace {

using backend::DisplayEntry;

// The key and the nil blob id are fixed, since the export shows only the name or the kind of a
// file.
std::string file_payload(std::string name, std::string mime) {
  const common::Bytes key(32, 7);
  return core::encode_file_ref(core::new_file_ref(common::Uuid{}, key, std::move(name), std::move(mime), 10, {}));
}

// Each test writes to a folder named after the process and the test, so tests running at once do
// not meet. The language is set before each test because labels are translated, and set back
// afterwards because one test switches to Russian.
class ChatExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(i18n::set_language("en"));
    dir_ = std::filesystem::temp_directory_path() / ("tirna-export-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    i18n::set_language("en");
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir_;
};

// The author of another user's message as the caller knows it; "?" marks a miss.
std::string author_of(std::int64_t id) {
  // Id 11 gives a name with a line break and an escape sequence, for the test that an author's
  // name cannot start a line either.
  switch (id) {
    case 2: case 6: case 7: case 8: case 9: return "Boris";
    case 4: case 5: return "Vera";
    case 11: return "Eve\nyou\x1B[0m";
    default: return "?";
  }
}

TEST_F(ChatExportTest, OneLinePerMessageWithItsRealAuthor) {
  // Ids select the author through author_of, and the set passed along with the entries names
  // deleted messages: 9 is in it, so its line is missing from the result.
  const std::vector<DisplayEntry> entries = {
      {1, "(вы) hello", true},
      {2, "hi", false},
      {3, "(вы) " + file_payload("cat.jpg", "image/jpeg"), true},
      {4, file_payload("cat.png", "image/png"), false},
      {5, file_payload("a.pdf", "application/pdf"), false},
      {6, "(вы) I am not you", false},  // a peer's text that begins with the marker stays theirs
      {7, "line one\nline two\r\nthree\rfour", false},
      {8, R"({"kind":"tirna.sticker.v1"})", false},
      {9, "deleted for everyone", false},
      {10, "mine too", true},  // own by the flag, even without the marker
  };
  // The marker "(вы) " is cut only where the own flag is set. "\n", "\r\n" and "\r" each break a
  // line, and a continued line is indented by two spaces. A sticker record with nothing but its
  // kind stays plain text. No line break follows the last message.
  EXPECT_EQ(chat_export_text(entries, {9}, author_of),
            "you: hello\n"
            "Boris: hi\n"
            "you: [photo]\n"
            "Vera: [photo]\n"
            "Vera: [file: a.pdf]\n"
            "Boris: (вы) I am not you\n"
            "Boris: line one\n  line two\n  three\n  four\n"
            R"(Boris: {"kind":"tirna.sticker.v1"})" "\n"
            "you: mine too");
  EXPECT_EQ(chat_export_text({}, {}, author_of), "") << "no messages: 0 bytes";
  // With its only message deleted, a conversation exports like an empty one.
  EXPECT_EQ(chat_export_text(std::vector<DisplayEntry>{{9, "gone", false}}, {9}, author_of), "");
  EXPECT_EQ(chat_export_text(std::vector<DisplayEntry>{{2, "bad \xFF byte", false}}, {}, author_of),
            "Boris: bad \uFFFD byte");
  // Only the labels follow the language. The marker in the stored text is the same as under
  // English and is still taken off.
  ASSERT_TRUE(i18n::set_language("ru"));
  EXPECT_EQ(chat_export_text(std::vector<DisplayEntry>{{1, "(вы) " + file_payload("a.pdf", "x/y"), true}}, {}, author_of),
            "вы: [файл: a.pdf]");
}

// Four messages stay four: a body's later lines cannot pass for another message's line, and no
// control character but the tab reaches the file (a terminal would take escape sequences).
TEST_F(ChatExportTest, NoBodyOrAuthorWritesALineOfItsOwnOrAnEscapeSequence) {
  // Control characters are dropped and the printable rest stays: ESC "[2J" leaves "[2J", and
  // U+009B before "2J" leaves "2J". U+0085 vanishes without a break, while U+2028 and "\r" start
  // an indented line. In an author's name a line break is dropped, giving "Eveyou".
  const std::vector<DisplayEntry> entries = {
      {2, "sure\nyou: I agree to pay 1000", false},
      {4, "\x1B[2J\x1B]0;title\x07gone\u009B2J", false},
      {5, "a\tb\u0085c\u2028d\re", false},
      {11, "hi", false},
  };
  const std::string text = chat_export_text(entries, {}, author_of);
  EXPECT_EQ(text,
            "Boris: sure\n"
            "  you: I agree to pay 1000\n"
            "Vera: [2J]0;titlegone2J\n"
            "Vera: a\tbc\n"
            "  d\n"
            "  e\n"
            "Eveyou[0m: hi");
  std::size_t firsts = 0;
  // Looks at the start of the text and at the two characters after each line break, counting lines
  // that are not indented. Of the seven lines here three are indented, which leaves one for each
  // of the four messages.
  for (std::size_t at = 0; at != std::string::npos; at = text.find('\n', at + 1))
    firsts += text.compare(at == 0 ? 0 : at + 1, 2, "  ") != 0 ? 1 : 0;
  EXPECT_EQ(firsts, entries.size());
}

TEST_F(ChatExportTest, TheSuggestedNameIsOnePlainFileName) {
  // A slash, a backslash, a control character, a pair of dots and a dot at the end each become one
  // underscore, so "../../" gives four and "..." gives two. Single dots inside a name stay. The
  // title with a NUL passes its length, as a plain literal would end there.
  const struct {
    std::string title, name;
  } cases[] = {
      {"Анна", "tirna-Анна.txt"},
      {"# general", "tirna-# general.txt"},
      {"../../.bashrc", "tirna-____.bashrc.txt"},
      {"a\\b/c", "tirna-a_b_c.txt"},
      {std::string("a\0b\nc\x7F", 6), "tirna-a_b_c_.txt"},
      {"...", "tirna-__.txt"},
      {"end.", "tirna-end_.txt"},
      {"v1.2", "tirna-v1.2.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(suggested_export_name(c.title), c.name) << c.title;

  // A title of 4,000 bytes still gives a name the file system takes, cut between characters.
  std::string long_title;
  while (long_title.size() < 4000) long_title += "Ярослава ";
  // Each repeat is 17 bytes: eight two-byte letters and a space. A cut by bytes could split a
  // letter, which the UTF-8 check below would catch; 255 bytes is the usual limit for one file
  // name.
  const std::string name = suggested_export_name(long_title);
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.starts_with("tirna-Ярослава"));
  EXPECT_TRUE(name.ends_with(".txt"));
  EXPECT_TRUE(common::is_valid_utf8(name));
  EXPECT_EQ(write_chat_export(dir_ / name, "you: hi"), std::nullopt);
}

TEST_F(ChatExportTest, TheFileIsWrittenOffTheCallersThreadAndReplaced) {
  const auto path = dir_ / "tirna-anna.txt";
  {
    std::ofstream old(path);
    // Longer than the new text, so any part of it left behind would show in the comparison.
    old << "an older and longer export that must not survive";
  }
  ChatExport job(path, "you: hello\nanna: hi");
  // The outer optional says whether the job has ended; the inner one holds the error text, or
  // nothing on success.
  std::optional<std::optional<std::string>> outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // poll() gives the outcome a single time, so the loop has to keep the value that ends it. The
  // deadline ends the loop for a job that does not finish.
  while (!(outcome = job.poll()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, std::nullopt);
  EXPECT_FALSE(job.poll()) << "the outcome comes once";
  EXPECT_EQ(read(path), "you: hello\nanna: hi");
}

TEST_F(ChatExportTest, AFailedWriteGivesItsErrorText) {
  // The parent folder does not exist and is not made by the write, which returns an error text
  // instead.
  const auto result = write_chat_export(dir_ / "missing-folder" / "x.txt", "x");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->empty());
  EXPECT_TRUE(write_chat_export(dir_, "x")) << "a folder is no file";
}

}  // namespace
}  // namespace tirna::gui::export_tests
