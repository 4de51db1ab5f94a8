// The exported text of a conversation and its file.

#include "export/chat_export.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tirna/core/wire/file_ref.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {
namespace {

using backend::DisplayEntry;

std::string file_payload(std::string name, std::string mime) {
  const common::Bytes key(32, 7);
  return core::encode_file_ref(core::new_file_ref(common::Uuid{}, key, std::move(name), std::move(mime), 10, {}));
}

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

TEST_F(ChatExportTest, OneLinePerMessageWithItsAuthor) {
  const std::vector<DisplayEntry> entries = {
      {1, "(вы) hello", true},
      {2, "hi", false},
      {3, "(вы) " + file_payload("cat.jpg", "image/jpeg"), true},
      {4, file_payload("cat.png", "image/png"), false},
      {5, file_payload("a.pdf", "application/pdf"), false},
      {6, "(вы) I am not you", false},  // a peer's text that begins with the marker stays theirs
      {7, "line one\nline two", false},
      {8, R"({"kind":"tirna.sticker.v1"})", false},
  };
  EXPECT_EQ(chat_export_text("anna", entries),
            "you: hello\n"
            "anna: hi\n"
            "you: [photo]\n"
            "anna: [photo]\n"
            "anna: [file: a.pdf]\n"
            "anna: (вы) I am not you\n"
            "anna: line one\nline two\n"
            R"(anna: {"kind":"tirna.sticker.v1"})");
  EXPECT_EQ(chat_export_text("anna", {}), "");
  ASSERT_TRUE(i18n::set_language("ru"));
  EXPECT_EQ(chat_export_text("anna", std::vector<DisplayEntry>{{1, "(вы) " + file_payload("a.pdf", "x/y"), true}}),
            "вы: [файл: a.pdf]");
}

TEST_F(ChatExportTest, TheSuggestedNameHoldsNoFolder) {
  EXPECT_EQ(suggested_export_name("Анна"), "tirna-Анна.txt");
  EXPECT_EQ(suggested_export_name("../../.bashrc"), "tirna-.._.._.bashrc.txt");
  EXPECT_EQ(suggested_export_name(std::string("a\0b", 3)), "tirna-a_b.txt");
}

TEST_F(ChatExportTest, TheFileIsWrittenOffTheCallersThreadAndReplaced) {
  const auto path = dir_ / "tirna-anna.txt";
  {
    std::ofstream old(path);
    old << "an older and longer export that must not survive";
  }
  ChatExport job(path, "you: hello\nanna: hi");
  std::optional<std::optional<std::string>> outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(outcome = job.poll()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, std::nullopt);
  EXPECT_FALSE(job.poll()) << "the outcome comes once";
  EXPECT_EQ(read(path), "you: hello\nanna: hi");
}

TEST_F(ChatExportTest, AFailedWriteGivesItsErrorText) {
  const auto result = write_chat_export(dir_ / "missing-folder" / "x.txt", "x");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->empty());
  EXPECT_TRUE(write_chat_export(dir_, "x")) << "a folder is no file";
}

}  // namespace
}  // namespace tirna::gui
