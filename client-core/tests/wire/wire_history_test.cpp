// History export files and conversations, and history transfer records.

#include <gtest/gtest.h>

#include "tirna/core/wire/history_export.hpp"
#include "tirna/core/wire/history_files.hpp"
#include "tirna/core/wire/history_transfer.hpp"
#include "wire_test_support.hpp"

namespace tirna::core::wire_tests {
namespace {

using common::json::Fault;
using testing::fault_of;
using testing::fault_text;
using testing::with_uuid;

// The U is a placeholder that `with_uuid` replaces with the test UUID, so this text must go
// through it before it is valid JSON. `thumb` is left out on purpose of the readers' optional
// field.
const std::string copy_object = R"({"kind":"other.kind","blob_id":U,"key":"k","name":"a.txt","mime":"text/plain","size":3})";

TEST(WireHistoryFiles, EachReaderTakesOnlyItsKey) {
  // The same body goes to two readers. The broken conversation must disturb neither, since each
  // skips the keys that it does not read. The files cover both forms: an object, and an array
  // whose copy has six elements and so no `thumb`.
  const std::string body = with_uuid(R"({"conversations":[{"bad":true}],"x":1,"files":[{"blob_id":"{67E55044-10B1-426F-9247-BB680E5FE0C8}","copy":)" +
                                     copy_object + R"(},[U,["k",U,"k","n","m",0]]],"kind":"tirna.history.v2"})");
  const auto kind = read_history_kind(body);
  ASSERT_TRUE(kind) << kind.error().text();
  EXPECT_EQ(kind->kind, "tirna.history.v2");
  const auto files = read_history_files(body);
  ASSERT_TRUE(files) << files.error().text();
  ASSERT_EQ(files->files.size(), 2u);
  // The id was given in upper case and braces, and comes out in the plain lower-case form.
  EXPECT_EQ(files->files[0].blob_id.to_string(), testing::uuid_text);
  EXPECT_EQ(files->files[0].copy.kind, "other.kind");
  EXPECT_EQ(files->files[0].copy.size, 3u);
  EXPECT_FALSE(files->files[1].copy.thumb);

  // `kind` is required, while a missing `files` below simply means an empty list. The same holds
  // for an empty array: an error for one reader, no files for the other.
  EXPECT_EQ(fault_text(read_history_kind(R"({"conversations":[]})")), "missing field `kind`");
  EXPECT_EQ(fault_text(read_history_kind("[]")), "invalid length 0, expected struct HistoryKind with 1 element");
  EXPECT_TRUE(read_history_files(R"({"kind":"k"})")->files.empty());
  EXPECT_TRUE(read_history_files(R"({"files":[]})")->files.empty());
  EXPECT_TRUE(read_history_files("[]")->files.empty());
}

TEST(WireHistoryFiles, BrokenListsAreErrors) {
  // Leaving the key out is allowed, but null is not a list.
  EXPECT_EQ(fault_of(read_history_files(R"({"files":null})")), Fault::wrong_kind);
  // The error names the innermost field that holds the broken record, so it says `copy` and not
  // `files`.
  EXPECT_EQ(fault_text(read_history_files(with_uuid(
                R"({"files":[{"blob_id":U,"copy":{"kind":"k","blob_id":U,"key":"k","name":"n","size":1}}]})"))),
            "missing field `mime` in `copy`");
  // A whole number outside the range and a number with a fraction are different faults: -1 is out
  // of range, while 1.0 is the wrong kind even though its value is whole.
  EXPECT_EQ(fault_of(read_history_files(with_uuid(R"({"files":[[U,["k",U,"k","n","m",-1]]]})"))),
            Fault::integer_out_of_range);
  EXPECT_EQ(fault_of(read_history_files(with_uuid(R"({"files":[[U,["k",U,"k","n","m",1.0]]]})"))), Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_history_files(with_uuid(R"({"files":[[U]]})"))),
            "invalid length 1, expected struct HistoryFile with 2 elements in `files`");
  // The text speaks of 7 elements because it counts the optional `thumb`, yet six are enough, as
  // the test above shows.
  EXPECT_EQ(fault_text(read_history_files(with_uuid(R"({"files":[[U,["k",U,"k","n","m"]]]})"))),
            "invalid length 5, expected struct FileRef with 7 elements in `copy`");
  EXPECT_EQ(fault_text(read_history_files("5")), "invalid type: integer, expected struct HistoryFiles");
  EXPECT_EQ(fault_text(read_history_files(R"({"files":[7]})")), "invalid type: integer, expected struct HistoryFile in `files`");
}

// Messages are triples of number, sender and text, and `created_at` maps message numbers to times.
// The second conversation is an array that stops before `created_at`, which then stays empty.
TEST(WireRawHistory, Conversations) {
  const auto raw = read_raw_history(with_uuid(
      R"({"kind":"tirna.history.raw.v1","conversations":[{"id":U,"messages":[[5,"{67E55044-10B1-426F-9247-BB680E5FE0C8}","hi"]],)"
      R"("created_at":{"5":"a","-2":"b","5":"c"},"createdAt":{"x":1}},[U,[]]],"files":[]})"));
  ASSERT_TRUE(raw) << raw.error().text();
  ASSERT_EQ(raw->conversations.size(), 2u);
  const RawConv& first = raw->conversations[0];
  EXPECT_EQ(first.messages, (std::vector<MessageTriple>{{5, testing::test_uuid(), "hi"}}));
  // The key 5 appears twice and the later value wins, so "a" gives way to "c". Negative numbers
  // are valid keys. The similar `createdAt` is an unknown key here, and its odd content is
  // skipped.
  EXPECT_EQ(first.created_at, (std::map<std::int64_t, std::string>{{5, "c"}, {-2, "b"}}));
  EXPECT_TRUE(raw->conversations[1].created_at.empty());
  EXPECT_TRUE(read_raw_history("{}")->conversations.empty());
  EXPECT_TRUE(read_raw_history("[]")->conversations.empty());

  EXPECT_EQ(fault_of(read_raw_history(R"({"conversations":null})")), Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_raw_history(with_uuid(R"({"conversations":[{"id":U}]})"))), "missing field `messages` in `conversations`");
  // Here `messages` is required, so an id alone is too short, although two elements would do.
  EXPECT_EQ(fault_text(read_raw_history(with_uuid(R"({"conversations":[[U]]})"))),
            "invalid length 1, expected struct RawConv with 3 elements in `conversations`");
  EXPECT_EQ(fault_text(read_raw_history("5")), "invalid type: integer, expected struct RawExport");
  const auto with_messages = [](const std::string& messages) {
    return read_raw_history(with_uuid(R"({"conversations":[{"id":U,"messages":)" + messages + "}]}"));
  };
  // A triple has only the array form, and each way of breaking it has its own fault: too few
  // elements, too many, or an object in place of the array.
  EXPECT_EQ(fault_of(with_messages("[[5,U]]")), Fault::invalid_length);
  EXPECT_EQ(fault_of(with_messages(R"([[5,U,"t",1]])")), Fault::trailing_characters);
  EXPECT_EQ(fault_of(with_messages(R"([{"0":5}])")), Fault::wrong_kind);
  // A key must be written exactly as the number would be printed: no spaces, plus sign, leading
  // zero or fraction. Otherwise two different keys could mean the same message.
  for (const char* key : {"x", "5x", " 5", "+5", "05", "1.5"}) {
    const auto result = read_raw_history(
        with_uuid(std::string(R"({"conversations":[{"id":U,"messages":[],"created_at":{")") + key + R"(":"t"}}]})"));
    EXPECT_FALSE(result) << key;
  }
}

TEST(WireWebHistory, Conversations) {
  // The web form uses names such as `blobId` and `replyTo`. The underscored `created_at` is
  // therefore just an unknown key, and the entry must end up without a time.
  const auto web = read_web_history(with_uuid(
      R"({"kind":"tirna.history.v1","conversations":[{"id":U},)"
      R"({"id":U,"messages":[{},{"id":3,"mine":true,"text":"t","image":null,"created_at":"skipped",)"
      R"("file":{"blobId":U,"key":"k","size":18446744073709551615},"replyTo":2}],)"
      R"("reactions":[[5,[["+1",[]],["x",[U]]]]]}]})"));
  ASSERT_TRUE(web) << web.error().text();
  ASSERT_EQ(web->conversations.size(), 2u);
  EXPECT_TRUE(web->conversations[0].messages.empty() && web->conversations[0].reactions.empty());
  const WebConv& conv = web->conversations[1];
  const WebEntry& empty = conv.messages[0];
  // An entry may be a bare {}, and then each field is absent or false.
  EXPECT_TRUE(!empty.id && !empty.mine && !empty.deleted && !empty.sender_user_id && !empty.created_at &&
              !empty.text && !empty.image && !empty.file && !empty.reply_to);
  const WebEntry& entry = conv.messages[1];
  EXPECT_TRUE(entry.mine);
  EXPECT_FALSE(entry.created_at);
  EXPECT_FALSE(entry.image);
  ASSERT_TRUE(entry.file);
  // The largest 64-bit value must survive exactly; a detour through a double would round it up to
  // 2^64.
  EXPECT_EQ(entry.file->size, UINT64_MAX);
  // A missing name becomes an empty string, while a missing `mime` stays absent.
  EXPECT_EQ(entry.file->name, "");
  EXPECT_FALSE(entry.file->mime);
  ASSERT_EQ(conv.reactions.size(), 1u);
  const auto& [message_id, emoji] = conv.reactions[0];
  EXPECT_EQ(message_id, 5);
  ASSERT_EQ(emoji.size(), 2u);
  // An emoji that no user holds is kept with an empty list, not dropped.
  EXPECT_TRUE(std::get<1>(emoji[0]).empty());
}

TEST(WireWebHistory, ArrayFormsAndRefusals) {
  // The two helpers nest: `entry` puts one message into a conversation, and `in_conv` puts that
  // into an export, so each case below shows only the part under test.
  const auto in_conv = [](const std::string& conv) {
    return read_web_history(with_uuid(R"({"conversations":[)" + conv + "]}"));
  };
  const auto entry = [&](const std::string& e) { return in_conv(R"({"id":U,"messages":[)" + e + "]}"); };
  // Only the ninth element, `deleted`, may be left off, and it then reads as false. With seven
  // elements the entry is refused, even though the one missing would have been allowed to be null.
  const auto eight = entry("[1,false,null,null,\"t\",null,null,null]");
  ASSERT_TRUE(eight) << eight.error().text();
  EXPECT_FALSE(eight->conversations[0].messages[0].deleted);
  EXPECT_EQ(fault_text(entry("[1,false,null,null,\"t\",null,null]")),
            "invalid length 7, expected struct WebEntry with 9 elements in `messages`");
  // A field with a default may be left out but not set to null; `name` and `messages` below follow
  // the same rule.
  EXPECT_EQ(fault_of(entry(R"({"mine":null})")), Fault::wrong_kind);
  EXPECT_EQ(fault_of(entry(R"({"image":[]})")), Fault::invalid_length);
  // Unlike the entry, a file in array form has no element that may be left off: five are refused,
  // and the same five with a closing null are accepted.
  EXPECT_EQ(fault_text(entry(R"({"file":[null,null,"n",null,0]})")),
            "invalid length 5, expected struct WebFileRef with 6 elements in `file`");
  EXPECT_TRUE(entry(R"({"file":[null,null,"n",null,0,null]})"));
  EXPECT_EQ(fault_of(entry(R"({"file":{"size":-1}})")), Fault::integer_out_of_range);
  EXPECT_EQ(fault_of(entry(R"({"file":{"size":1.0}})")), Fault::wrong_kind);
  EXPECT_EQ(fault_of(entry(R"({"file":{"name":null}})")), Fault::wrong_kind);

  // Messages and reactions both default to empty, so an id alone is a valid conversation here,
  // unlike in the raw export.
  EXPECT_TRUE(in_conv("[U]"));
  EXPECT_EQ(fault_text(in_conv("[]")), "invalid length 0, expected struct WebConv with 3 elements in `conversations`");
  EXPECT_EQ(fault_of(in_conv(R"({"id":U,"messages":null})")), Fault::wrong_kind);
  // Reactions are pairs in arrays; an object keyed by message number is not taken as a pair.
  EXPECT_EQ(fault_of(in_conv(R"({"id":U,"reactions":[{"5":[]}]})")), Fault::wrong_kind);
  EXPECT_EQ(fault_text(in_conv(R"({"messages":[]})")), "missing field `id` in `conversations`");
  EXPECT_TRUE(read_web_history("[]")->conversations.empty());
  EXPECT_EQ(fault_text(read_web_history("true")), "invalid type: boolean, expected struct WebExport");
}

TEST(WireHistoryTransfer, RequestsAndReplies) {
  // The second request gives the same fields by position. The unknown key `extra` in the first is
  // ignored.
  const auto requests = read_history_transfers(with_uuid(
      R"([{"id":U,"device_id":U,"device_name":"d","hpke_pubkey":"p","signature":"s","extra":1},[U,U,"d","p","s"]])"));
  ASSERT_TRUE(requests);
  EXPECT_EQ(requests->size(), 2u);
  EXPECT_TRUE(read_history_transfers("[]")->empty());
  EXPECT_EQ(fault_text(read_history_transfers(with_uuid(R"([{"id":U,"device_id":U,"device_name":"d","signature":"s"}])"))),
            "missing field `hpke_pubkey`");
  // All five fields are required, so the array form cannot be cut short.
  EXPECT_EQ(fault_text(read_history_transfers(with_uuid(R"([[U,U,"d","p"]])"))),
            "invalid length 4, expected struct Raw with 5 elements");
  EXPECT_EQ(read_history_transfer_id(with_uuid("[U]"))->id, testing::test_uuid());
}

TEST(WireHistoryTransfer, SavedRequest) {
  // The three texts hold the same request: compact, then with other spacing, key order and an
  // unknown key, then as an array. The array goes id, private key, code, which is not the order of
  // the keys in the compact object.
  const std::string written = with_uuid(R"({"code":"123456","id":U,"private":[0,1,255]})");
  const std::string reordered = with_uuid("{\n  \"private\" : [ 0 , 1 , 255 ],\n  \"id\" : U ,\"code\":\"123456\", \"x\":null }");
  const std::string array_form = with_uuid(R"([U,[0,1,255],"123456"])");
  for (const auto& body : {written, reordered, array_form}) {
    const auto saved = read_saved_history_request(body);
    ASSERT_TRUE(saved) << body;
    EXPECT_EQ(saved->id, testing::test_uuid());
    EXPECT_EQ(saved->private_key, (common::SecretBytes{0, 1, 255}));
    EXPECT_EQ(saved->code, "123456");
  }
  EXPECT_EQ(fault_text(read_saved_history_request(with_uuid(R"({"id":U,"private":[]})"))), "missing field `code`");
  // The private key is a list of byte values, and a base64 string is not accepted in its place.
  EXPECT_EQ(fault_of(read_saved_history_request(with_uuid(R"({"code":"1","id":U,"private":"AAE="})"))), Fault::wrong_kind);
  // Each element must fit a byte, so 255 is the last value allowed; 256 and -1 are refused and not
  // wrapped around.
  EXPECT_EQ(fault_of(read_saved_history_request(with_uuid(R"({"code":"1","id":U,"private":[256]})"))),
            Fault::integer_out_of_range);
  EXPECT_EQ(fault_of(read_saved_history_request(with_uuid(R"({"code":"1","id":U,"private":[-1]})"))),
            Fault::integer_out_of_range);
  EXPECT_EQ(fault_of(read_saved_history_request(with_uuid(R"({"code":"1","id":U,"private":[1.0]})"))), Fault::wrong_kind);
  // Position decides the meaning in an array, so a key in first place is read as the id and fails.
  EXPECT_EQ(fault_of(read_saved_history_request(with_uuid(R"([[0,1],U,"123456"])"))), Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_saved_history_request(with_uuid(R"([U,[0]])"))),
            "invalid length 2, expected struct Saved with 3 elements");
}

}  // namespace
}  // namespace tirna::core::wire_tests
