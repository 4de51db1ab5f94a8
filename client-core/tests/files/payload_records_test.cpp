// The message payload records: what the builders write, byte for byte, and which texts the
// two-stage readers recognise or refuse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tirna/core/net/base64.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/core/wire/sticker.hpp"
#include "tirna/core/wire/voice_mode_note.hpp"

namespace tirna::core::files_tests {
namespace {

// Parsed from upper case while kBlobText is lower case, so the exact-text tests also prove that
// ids are written in lower case.
const common::Uuid kRecordBlob = *common::Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8");
const std::string kBlobText = "67e55044-10b1-426f-9247-bb680e5fe0c8";
// A key must be 32 bytes. Its base64 form has 44 characters and ends in "Bwc=", which the refused
// forms below rely on.
const common::Bytes kKey(32, 0x07);
const std::string kKeyB64 = to_b64(kKey);

// A file reference text with `key` and `extra` members spliced in after "size".
std::string file_text(std::string key = kKeyB64, std::string extra = "") {
  // `extra` has to bring its own leading comma, since nothing is put between it and the size.
  return R"({"kind":"tirna.file.v2","blob_id":")" + kBlobText + R"(","key":")" + key +
         R"(","name":"a.png","mime":"image/png","size":5)" + extra + "}";
}

TEST(FileRefWriting, NewRefAndItsExactText) {
  // The quotes and the line break in the name must come out escaped, the empty MIME type must
  // become application/octet-stream, and a missing thumbnail must leave out its key altogether
  // instead of writing null.
  const FileRef plain = new_file_ref(kRecordBlob, kKey, "a \"b\"\n.txt", "", 5, std::nullopt);
  EXPECT_EQ(encode_file_ref(plain), R"({"kind":"tirna.file.v2","blob_id":")" + kBlobText + R"(","key":")" + kKeyB64 +
                                        R"(","name":"a \"b\"\n.txt","mime":"application/octet-stream","size":5})");

  // The limit is inclusive: a thumbnail of exactly kMaxThumbBytes is kept and is written last,
  // after the size.
  const common::Bytes largest(kMaxThumbBytes, 0xAB);
  const FileRef with_thumb = new_file_ref(kRecordBlob, kKey, "a.png", "image/png", 5, largest);
  EXPECT_EQ(with_thumb.thumb, to_b64(largest));
  EXPECT_TRUE(encode_file_ref(with_thumb).ends_with(R"("size":5,"thumb":")" + to_b64(largest) + "\"}"));
  EXPECT_EQ(with_thumb.thumb_bytes(), largest);

  // One byte over the limit drops the thumbnail but still yields a reference. An empty thumbnail
  // counts as none.
  const common::Bytes too_large(kMaxThumbBytes + 1, 0xAB);
  EXPECT_FALSE(new_file_ref(kRecordBlob, kKey, "a", "m", 0, too_large).thumb);
  EXPECT_FALSE(new_file_ref(kRecordBlob, kKey, "a", "m", 0, common::Bytes{}).thumb);
}

TEST(FileRefWriting, WhatIsWrittenReadsBack) {
  // The size is the largest 64-bit unsigned value, which would not survive a detour through a
  // double or a signed integer. The name checks that text outside ASCII passes unchanged.
  const FileRef file = new_file_ref(kRecordBlob, kKey, "отчёт.pdf", "application/pdf", 18'446'744'073'709'551'615ull,
                                    common::Bytes{1, 2, 3});
  const auto read = parse_file_ref(encode_file_ref(file));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->blob_id, kRecordBlob);
  EXPECT_EQ(read->name, "отчёт.pdf");
  EXPECT_EQ(read->size, 18'446'744'073'709'551'615ull);
  EXPECT_EQ(read->thumb_bytes(), (common::Bytes{1, 2, 3}));
  const auto key = read->key_bytes();
  ASSERT_TRUE(key);
  // The form with four iterators compares the lengths as well as the bytes.
  EXPECT_TRUE(std::equal(key->begin(), key->end(), kKey.begin(), kKey.end()));
}

// Pins how lenient the reader is: a null thumbnail, unknown keys, JSON whitespace around the
// record, a braced upper-case id, and an array holding the values in the order kind, blob_id, key,
// name, mime, size.
TEST(FileRefReading, AcceptedForms) {
  const std::vector<std::string> accepted = {
      file_text(),
      file_text(kKeyB64, R"(,"thumb":null)"),
      file_text(kKeyB64, R"(,"caption":{"deep":[1,2]})"),  // unknown keys are skipped
      " \t\r\n" + file_text() + "\n ",
      R"(["tirna.file.v2",")" + kBlobText + R"(",")" + kKeyB64 + R"(","n","m",1])",
      R"({"kind":"tirna.file.v2","blob_id":"{67E55044-10B1-426F-9247-BB680E5FE0C8}","key":")" + kKeyB64 +
          R"(","name":"n","mime":"m","size":0})",
  };
  for (const auto& text : accepted) EXPECT_TRUE(parse_file_ref(text)) << text;
  // A null thumbnail reads as an absent one.
  EXPECT_FALSE(parse_file_ref(file_text(kKeyB64, R"(,"thumb":null)"))->thumb);
}

TEST(FileRefReading, RefusedForms) {
  // Keys of 31, 32 and 33 bytes all encode to 44 characters, so the length of the text cannot tell
  // them apart. Only a check on the decoded length refuses these two.
  const std::string key31 = to_b64(common::Bytes(31, 7));
  const std::string key33 = to_b64(common::Bytes(33, 7));
  const std::vector<std::string> refused = {
      "see tirna.file.v2 for details",
      R"({"kind":"tirna.file.v2","blob_id":")" + kBlobText + R"(","key":")" + kKeyB64 + R"(","name":"n","size":1})",
      file_text(key31),
      file_text(key33),
      file_text("not base64!"),
      file_text(kKeyB64.substr(0, kKeyB64.size() - 2) + "9="),  // non-zero trailing bits
      file_text(kKeyB64, R"(,"size":6)"),                          // a repeated key
      R"({"kind":"tirna.file\u002ev2","blob_id":")" + kBlobText + R"(","key":")" + kKeyB64 +
          R"(","name":"n","mime":"m","size":1})",
      R"({"kind":"tirna.file.v2x","blob_id":")" + kBlobText + R"(","key":")" + kKeyB64 +
          R"(","name":"n","mime":"m","size":1})",
      R"({"kind":"tirna.file.v2","blob_id":"not-a-uuid","key":")" + kKeyB64 + R"(","name":"n","mime":"m","size":1})",
      R"({"kind":"tirna.file.v2","blob_id":")" + kBlobText + R"(","key":")" + kKeyB64 +
          R"(","name":"n","mime":"m","size":-1})",
      R"({"kind":"tirna.file.v2","blob_id":")" + kBlobText + R"(","key":")" + kKeyB64 +
          R"(","name":"n","mime":"m","size":1.5})",
      file_text() + " x",
  };
  for (const auto& text : refused) EXPECT_FALSE(parse_file_ref(text)) << text;
}

// is_image is case-sensitive and needs more than the bare word "image".
TEST(FileRefAccessors, KeyImageAndThumb) {
  FileRef file = *parse_file_ref(file_text());
  EXPECT_TRUE(file.is_image());
  file.mime = "image";
  EXPECT_FALSE(file.is_image());
  file.mime = "Image/png";
  EXPECT_FALSE(file.is_image());
  // The fields can be changed after parsing, so key_bytes checks the length again and gives
  // nothing for 16 bytes.
  file.key = to_b64(common::Bytes(16, 1));
  EXPECT_FALSE(file.key_bytes());
  // A missing thumbnail and one that is not base64 both give no bytes, so a caller cannot tell
  // them apart here.
  EXPECT_FALSE(file.thumb_bytes());
  file.thumb = "%%%";
  EXPECT_FALSE(file.thumb_bytes());
}

// Exactly one level of forwarding is opened. The file is found directly or inside one forward, but
// a forward of that forward yields nothing.
TEST(AttachedFileRef, DirectForwardedAndNestedForwarded) {
  const std::string file = file_text();
  EXPECT_EQ(attached_file_ref(file)->blob_id, kRecordBlob);
  const std::string forwarded = encode_forwarded(new_forwarded("ann", file));
  EXPECT_EQ(attached_file_ref(forwarded)->blob_id, kRecordBlob);
  EXPECT_FALSE(attached_file_ref(encode_forwarded(new_forwarded("bob", forwarded))));
  EXPECT_FALSE(attached_file_ref(encode_forwarded(new_forwarded("bob", "hello"))));
  EXPECT_FALSE(attached_file_ref("hello"));
}

// Only the kind of a whole JSON object counts. The old marker as plain text, inside a forward or
// in an array is not enough, although the reader of current file references does accept an array.
TEST(LegacyAttachmentKind, ObjectsOfTheOldKindsOnly) {
  EXPECT_TRUE(legacy_attachment_kind(R"({"kind":"tirna.image.v1"})"));
  EXPECT_TRUE(legacy_attachment_kind(R"({"kind":"tirna.file.v1","anything":[1]})"));
  EXPECT_FALSE(legacy_attachment_kind(encode_forwarded(new_forwarded("a", "tirna.file.v1"))));
  EXPECT_FALSE(legacy_attachment_kind(R"(["tirna.file.v1"])"));
  EXPECT_FALSE(legacy_attachment_kind(R"({"kind":"tirna.file.v1"} trailing)"));
  EXPECT_FALSE(legacy_attachment_kind("tirna.file.v1"));
}

// The inner payload travels as a JSON string and not as a nested object, so its quotes are escaped
// on writing and restored on reading. A number in its place, or no inner at all, refuses the
// record.
TEST(Forwarded, WritingAndReading) {
  const std::string text = encode_forwarded(new_forwarded("Анна", R"({"kind":"x"})"));
  EXPECT_EQ(text, R"({"kind":"tirna.forward.v1","from":"Анна","inner":"{\"kind\":\"x\"}"})");
  const auto read = parse_forwarded(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->from, "Анна");
  EXPECT_EQ(read->inner, R"({"kind":"x"})");
  EXPECT_FALSE(parse_forwarded(R"({"kind":"tirna.forward.v1","from":"a"})"));
  EXPECT_FALSE(parse_forwarded(R"({"kind":"tirna.forward.v1","from":"a","inner":5})"));
}

TEST(VoiceModeNote, WritingAndReading) {
  EXPECT_EQ(encode_voice_mode_note(new_voice_mode_note(true)), R"({"kind":"tirna.voicemode.v1","encrypted":true})");
  EXPECT_EQ(encode_voice_mode_note(new_voice_mode_note(false)), R"({"kind":"tirna.voicemode.v1","encrypted":false})");
  // This checks the flag of a record that was read, while the next two check that no record was
  // read: the text "true" does not pass for a boolean, and the flag has no default.
  EXPECT_FALSE(parse_voice_mode_note(R"({"kind":"tirna.voicemode.v1","encrypted":false})")->encrypted);
  EXPECT_FALSE(parse_voice_mode_note(R"({"kind":"tirna.voicemode.v1","encrypted":"true"})"));
  EXPECT_FALSE(parse_voice_mode_note(R"({"kind":"tirna.voicemode.v1"})"));
}

// Keys are written in alphabetical order (id, kind, name, server), unlike file references, which
// start with the kind.
TEST(Sticker, PayloadKeysInByteOrder) {
  const common::Uuid server = *common::Uuid::parse("AAAAAAAA-0000-4000-8000-00000000000A");
  EXPECT_EQ(sticker_payload(server, kRecordBlob, "cat"),
            R"({"id":")" + kBlobText +
                R"(","kind":"tirna.sticker.v1","name":"cat","server":"aaaaaaaa-0000-4000-8000-00000000000a"})");
  const auto read = parse_sticker(sticker_payload(server, kRecordBlob, "cat"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, kRecordBlob);
  EXPECT_EQ(read->server, server);
  EXPECT_EQ(read->name, "cat");
}

// The server is optional to the point that a malformed, mistyped or null value reads as absent.
// The id must be valid, and a name may be missing, which reads as empty, but may not be null.
TEST(Sticker, OptionalServerAndName) {
  const std::string id = R"("id":")" + kBlobText + "\"";
  const auto no_name = parse_sticker(R"({"kind":"tirna.sticker.v1",)" + id + "}");
  ASSERT_TRUE(no_name);
  EXPECT_EQ(no_name->name, "");
  EXPECT_FALSE(no_name->server);
  for (const char* server : {R"("server":"nope")", R"("server":7)", R"("server":null)"}) {
    const auto read = parse_sticker(R"({"kind":"tirna.sticker.v1",)" + id + "," + server + "}");
    ASSERT_TRUE(read) << server;
    EXPECT_FALSE(read->server) << server;
  }
  EXPECT_FALSE(parse_sticker(R"({"kind":"tirna.sticker.v1","id":"nope"})"));
  EXPECT_FALSE(parse_sticker(R"({"kind":"tirna.sticker.v1",)" + id + R"(,"name":null})"));
}

}  // namespace
}  // namespace tirna::core::files_tests
