#include "tirna/backend/media/mime.hpp"

#include <gtest/gtest.h>

namespace tirna::backend::media_tests {
namespace {

TEST(MimeForExtension, TypeComesFromTheLastExtensionOfTheLastComponentWithoutLetterCase) {
  const struct {
    const char* path;
    std::string_view type;
  } cases[] = {
      {"photo.jpg", "image/jpeg"},        {"PHOTO.JPG", "image/jpeg"},       {"a.JpEg", "image/jpeg"},
      {"b.png", "image/png"},             {"c.gif", "image/gif"},            {"d.webp", "image/webp"},
      {"e.mp4", "video/mp4"},             {"f.m4v", "video/mp4"},            {"g.MOV", "video/quicktime"},
      {"h.webm", "video/webm"},           {"i.mp3", "audio/mpeg"},           {"j.ogg", "audio/ogg"},
      {"k.opus", "audio/ogg"},            {"l.m4a", "audio/mp4"},            {"m.pdf", "application/pdf"},
      {"n.txt", "text/plain"},            {"o.zip", "application/zip"},
      // Only the last extension counts.
      {"backup.tar.gz", "application/octet-stream"},
      {"notes.txt.pdf", "application/pdf"},
      // A leading dot alone is no extension, nor is a dot in a folder's name or a trailing dot.
      {".webm", "application/octet-stream"},
      {"/home/user/.config/README", "application/octet-stream"},
      {"/tmp/shots.d/screen", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"..webm", "video/webm"},
      {"/home/user/Pictures/cat.png", "image/png"},
      // Bytes that are not UTF-8 count only inside the extension.
      {"\xff\xfe.png", "image/png"},
      {"cat.p\xffng", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_for_extension(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace tirna::backend::media_tests
