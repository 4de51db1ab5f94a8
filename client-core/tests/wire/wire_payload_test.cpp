// Payload markers, the saved audio devices and the file reference's JSON value.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/payload_markers.hpp"
#include "wire_test_support.hpp"

namespace tirna::core::wire_tests {
namespace {

using common::json::Fault;
using testing::fault_of;
using testing::fault_text;

// Builds marker text with nlohmann::json and reads it back. That library writes object keys in
// sorted order, so the reaction arrives as add, emoji, kind, message_id, which shows that object
// fields are found by name. The array form depends on position instead: kind, message_id, text.
TEST(WirePayloadMarkers, WhatTheBuildersWriteReadsBack) {
  const auto edit = read_edit_marker(nlohmann::json{{"kind", "tirna.edit.v1"}, {"message_id", 5}, {"text", "new"}}.dump());
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->message_id, 5);
  EXPECT_EQ(edit->text, "new");
  EXPECT_EQ(read_edit_marker(R"(["tirna.edit.v1",6,"t"])")->message_id, 6);
  const auto reply = read_reply_marker(nlohmann::json{{"kind", "tirna.reply.v1"}, {"reply_to", 2}, {"text", "re"}}.dump());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->reply_to, 2);
  // dump() leaves non-ASCII text as raw UTF-8 by default, so the emoji bytes must come back
  // unchanged. An add of false is a real value here, not a default, since a marker without add is
  // refused.
  const auto reaction = read_reaction_marker(
      nlohmann::json{{"kind", "tirna.reaction.v1"}, {"message_id", 9}, {"emoji", "\xF0\x9F\x91\x8D"}, {"add", false}}.dump());
  ASSERT_TRUE(reaction);
  EXPECT_EQ(reaction->emoji, "\xF0\x9F\x91\x8D");
  EXPECT_FALSE(reaction->add);
}

TEST(WirePayloadMarkers, ShapeNotMeaning) {
  // Any kind is read; a marker of another shape is a fault.
  EXPECT_EQ(read_edit_marker(R"({"kind":"tirna.reply.v1","message_id":1,"text":"t"})")->kind, "tirna.reply.v1");
  // A reply read as an edit fails on its fields, not on its kind: reply_to is skipped as unknown,
  // and then message_id is missing.
  EXPECT_EQ(fault_text(read_edit_marker(R"({"kind":"tirna.reply.v1","reply_to":1,"text":"t"})")),
            "missing field `message_id`");
  EXPECT_EQ(fault_of(read_edit_marker(R"({"kind":"k","message_id":"1","text":"t"})")), Fault::wrong_kind);
  EXPECT_EQ(fault_of(read_edit_marker(R"({"kind":"k","message_id":5.0,"text":"t"})")), Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_edit_marker(R"(["k",1])")), "invalid length 2, expected struct EditMarker with 3 elements");
  EXPECT_EQ(fault_text(read_reaction_marker(R"({"kind":"k","message_id":1,"emoji":"e"})")), "missing field `add`");
  // Ordinary message text is not JSON, so looking for a kind in it gives a fault and no value.
  EXPECT_FALSE(read_kind_only("plain text message"));
  // Other keys are ignored, so the kind can be read before the full shape of the payload is known.
  EXPECT_EQ(read_kind_only(R"({"kind":"tirna.file.v2","blob_id":"b"})")->kind, "tirna.file.v2");
  EXPECT_EQ(fault_text(read_kind_only("[]")), "invalid length 0, expected struct KindOnly with 1 element");
}

// moderated falls back to false when the key is missing or the array stops after two values. An
// explicit null is not absence and gives wrong_kind.
TEST(WirePayloadMarkers, DeleteMarkerModeratedDefault) {
  EXPECT_FALSE(read_delete_marker(R"({"kind":"tirna.delete.v1","message_id":3})")->moderated);
  EXPECT_FALSE(read_delete_marker(R"(["tirna.delete.v1",3])")->moderated);
  EXPECT_TRUE(read_delete_marker(R"({"kind":"tirna.delete.v1","message_id":3,"moderated":true})")->moderated);
  EXPECT_EQ(fault_of(read_delete_marker(R"({"kind":"tirna.delete.v1","message_id":3,"moderated":null})")),
            Fault::wrong_kind);
}

TEST(WireSavedAudioDevices, Reading) {
  // Missing keys, nulls and an object with just an unknown key all read as no saved choice,
  // without a fault.
  for (const char* none : {"{}", R"({"input":null,"output":null})", R"({"volume":3})"}) {
    const auto saved = read_saved_audio_devices(none);
    ASSERT_TRUE(saved) << none;
    EXPECT_FALSE(saved->input || saved->output) << none;
  }
  // The raw string needs its own delimiter j, because the text contains a closing bracket followed
  // by a quote, which would end a plain raw string early.
  const auto chosen = read_saved_audio_devices(R"j({"input":"Mic (USB)","output":null})j");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->input, "Mic (USB)");
  EXPECT_FALSE(chosen->output);
  EXPECT_FALSE(read_saved_audio_devices(R"({"input":1})"));
}

TEST(WireFileRef, ToValue) {
  // The values follow the field order kind, blob_id, key, name, mime, size, thumb. The size is the
  // largest unsigned 64-bit number, so a detour through a signed integer or a double would change
  // the digits expected below.
  FileRef file{"tirna.file.v2", *common::Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8"), "a2V5", "a.png",
               "image/png", 18446744073709551615ull, std::nullopt};
  const nlohmann::json plain = file_ref_to_value(file);
  EXPECT_EQ(plain.size(), 6u);
  // A missing thumb leaves its key out altogether instead of writing null, hence six keys and not
  // seven.
  EXPECT_FALSE(plain.contains("thumb"));
  // Keys come out sorted by name, and the UUID given in capitals is written in lower case.
  EXPECT_EQ(plain.dump(),
            R"({"blob_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","key":"a2V5","kind":"tirna.file.v2",)"
            R"("mime":"image/png","name":"a.png","size":18446744073709551615})");
  file.thumb = "dGg=";
  const nlohmann::json with_thumb = file_ref_to_value(file);
  EXPECT_EQ(with_thumb.size(), 7u);
  EXPECT_EQ(with_thumb.at("thumb"), "dGg=");
  // thumb sorts after the other keys, so its text closes the object. The expected tail is 15
  // characters: 7 for the quoted key, 1 for the colon, 6 for the quoted value and 1 for the brace.
  EXPECT_EQ(with_thumb.dump().rfind(R"("thumb":"dGg="})"), with_thumb.dump().size() - 15);
}

}  // namespace
}  // namespace tirna::core::wire_tests
