// Received files on their way to the desktop, and the sizes pictures are drawn at.

#include <gtest/gtest.h>

#include <fstream>

#include "bubbles/picture_sizes.hpp"
#include "bubbles/received_file.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::gui::bubbles_tests {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

class TempFolder {
 public:
  TempFolder() : path_(fs::temp_directory_path() / ("tirna-received-" + common::Uuid::random_v4().to_string())) {
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path_ / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path_ / name;
  }

 private:
  fs::path path_;
};

TEST(ReceivedFile, SaveNamesLoseSeparatorsParentStepsAndControls) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"report.pdf", "report.pdf"},          {"a/b\\c.txt", "abc.txt"},
      {"../../.bashrc", ".bashrc"},          {"..", "file"},
      {"...", "file"},                       {"re\x01port\n.pdf\x7F", "report.pdf"},
      {"", "file"},                          {"/", "file"},
      {"résumé 2.pdf", "résumé 2.pdf"},      {".\u0085./x", "x"},
  };
  for (const auto& [name, saved] : cases) EXPECT_EQ(save_name(name), saved) << name;
}

TEST(ReceivedFile, ACopyLandsInTheFolderAndNeverReplacesAFile) {
  const TempFolder folder;
  const fs::path downloads = folder.path() / "Downloads";
  const fs::path local = folder.write("blob-copy", "%PDF-1.4 one");
  fs::create_directories(downloads);
  std::ofstream(downloads / "x.pdf") << "mine";

  const auto first = save_received_file(local, "../../x.pdf", downloads);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, downloads / "x (2).pdf");
  const auto second = save_received_file(local, "x.pdf", downloads);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, downloads / "x (3).pdf");
  std::string kept;
  std::ifstream(downloads / "x.pdf") >> kept;
  EXPECT_EQ(kept, "mine");
  EXPECT_FALSE(save_received_file(folder.path() / "missing", "y.pdf", downloads));
}

TEST(ReceivedFile, OnlyAllowedKindsWhoseBytesMatchTheirNameMayBeOpened) {
  const TempFolder folder;
  const std::string mp4("\0\0\0\x18" "ftypisom\0\0\0\0", 16);
  struct Case {
    std::string_view bytes;
    std::string_view name;
    bool opens;
  };
  const Case cases[] = {
      {mp4, "clip.mp4", true},
      {mp4, "CLIP.MOV", true},
      {mp4, "../clip.m4v", true},
      {"#!/bin/sh\nrm -rf ~\n", "clip.mp4", false},  // a script dressed as a video
      {mp4, "clip.desktop", false},                  // the right bytes under a kind not allowed
      {mp4, "clip.sh", false},
      {mp4, "clip", false},
      {"\x1A\x45\xDF\xA3rest", "talk.webm", true},
      {"OggS\0\x02", "note.opus", true},
      {"\x89PNG\r\n\x1A\nrest", "a.png", true},
      {"\xFF\xD8\xFF\xE0rest", "a.png", false},  // a JPEG named PNG
      {"%PDF-1.7", "doc.pdf", true},
      {"", "doc.pdf", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path local = folder.write("copy-" + std::to_string(n++), c.bytes);
    EXPECT_EQ(may_open_received_file(local, c.name), c.opens) << c.name;
  }
  EXPECT_FALSE(may_open_received_file(folder.path() / "missing", "clip.mp4"));
}

TEST(PictureSizes, PicturesShrinkStickersReachOneSixtyThumbnailsAtMostDouble) {
  const std::pair<ui::Vec2, ui::Vec2> cases[] = {
      {fitted_picture_size({2000, 500}, 300), {300, 75}},
      {fitted_picture_size({100, 50}, 300), {100, 50}},
      {sticker_size({100, 100}, 300), {160, 160}},
      {sticker_size({100, 100}, 120), {120, 120}},
      {sticker_size({320, 160}, 300), {160, 80}},
      {thumbnail_size({100, 50}), {200, 100}},
      {thumbnail_size({480, 240}), {240, 120}},
  };
  for (const auto& [got, expected] : cases) {
    EXPECT_NEAR(got.x, expected.x, 0.01f);
    EXPECT_NEAR(got.y, expected.y, 0.01f);
  }
}

TEST(PictureSizes, TheTextureLimitCutsTheDecodeLimitsBeforeAnyPixel) {
  const auto small_gpu = within_texture_limit(backend::kReceivedPictureLimits, 4096);
  EXPECT_EQ(small_gpu.max_side, 4096u);
  EXPECT_EQ(small_gpu.max_pixels, 4096ull * 4096);
  const auto large_gpu = within_texture_limit(backend::kReceivedPictureLimits, 16384);
  EXPECT_EQ(large_gpu.max_side, 8192u);
  EXPECT_EQ(large_gpu.max_pixels, 8192ull * 8192);
  EXPECT_EQ(within_texture_limit(backend::kReceivedThumbnailLimits, 0).max_bytes, 32'768u);
}

}  // namespace
}  // namespace tirna::gui::bubbles_tests
