#include "tirna/backend/media/file_attachment.hpp"

#include <gtest/gtest.h>

#include "tirna/common/uuid.hpp"

namespace tirna::backend::media_tests {
namespace {

std::string file_message(const std::string& name, const std::string& mime, std::uint64_t size) {
  const common::Bytes key(32, 7);
  const auto id = common::Uuid::parse("0b7e6a4c-52f1-4c0e-9d35-1f6a2b3c4d5e");
  return core::encode_file_ref(core::new_file_ref(*id, key, name, mime, size, std::nullopt));
}

TEST(FileRefOfMessage, GivesTheAttachmentOfAFileThatIsNotAPicture) {
  const std::string text = file_message("report.pdf", "application/pdf", 123'456);
  const auto attachment = file_ref_of_message(text);
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->name, "report.pdf");
  EXPECT_EQ(attachment->mime, "application/pdf");
  EXPECT_EQ(attachment->size, 123'456u);
  EXPECT_EQ(core::encode_file_ref(attachment->file_ref), text);
}

TEST(FileRefOfMessage, GivesNothingForPicturesAndOtherTexts) {
  for (const std::string& text : {file_message("cat.png", "image/png", 10), file_message("a.jpg", "image/jpeg", 10),
                                  std::string("hello"), std::string(R"({"kind":"tirna.file.v1","name":"old.pdf"})")}) {
    EXPECT_FALSE(file_ref_of_message(text)) << text;
  }
}

}  // namespace
}  // namespace tirna::backend::media_tests
