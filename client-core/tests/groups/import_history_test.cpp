// Importing history documents into the local store: the raw form and the web client's export,
// conversations this device does not hold, repeated imports, and reactions of a second document.

#include <gtest/gtest.h>

#include "groups_test_support.hpp"
#include "tirna/core/groups/import_history.hpp"

namespace tirna::core::groups_tests {
namespace {

using testing::Device;

// SetUp gives only kKnown a conversation row; kUnknown must stay without one, as the tests use it
// for history that has nowhere to go.
const std::string kKnown = "11111111-0000-4000-8000-000000000001";
const std::string kUnknown = "22222222-0000-4000-8000-000000000002";
const std::string kPeer = "33333333-0000-4000-8000-000000000003";
const std::string kOther = "44444444-0000-4000-8000-000000000004";

class ImportHistory : public testing::GroupsTest {
 protected:
  // The base SetUp comes first because it sets the language that the error texts are compared in.
  // No key packages are needed, since nobody adds this device to a group; the conversation exists
  // only as a row in the store.
  void SetUp() override {
    GroupsTest::SetUp();
    connect(ann_, 0);
    ASSERT_TRUE(run(ann_.session->store().upsert_conversation(kKnown, "bob")));
  }
  common::Result<std::size_t> import(const std::string& document) {
    return run(import_history(*ann_.session, common::as_bytes(document)));
  }
  // Returns reactions as well as texts, because both are stored as message rows; the counts in the
  // tests include both.
  std::vector<MessageRow> rows(const std::string& conversation) {
    auto loaded = run(ann_.session->store().load_messages(conversation));
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : std::vector<MessageRow>{};
  }
  // The reactions argument is spliced in as raw JSON and must be a complete array. The one message
  // always has id 1, so a second document built here repeats the message and can differ only in
  // its reactions.
  std::string web(const std::string& reactions) {
    return R"({"kind":"tirna.history.v1","conversations":[{"id":")" + kKnown +
           R"(","messages":[{"id":1,"senderUserId":")" + kPeer + R"(","text":"hi"}],"reactions":)" + reactions +
           "}]}";
  }

  Device ann_{"ann", "ann", 0x11};
};

TEST_F(ImportHistory, RawDocumentsLandOnceAndOnlyInKnownConversations) {
  // Raw messages are arrays of id, sender and text, while created_at is keyed by the id as a
  // string. Id 2 appears twice and only it has a time, so one document covers both a duplicate and
  // a missing time.
  const std::string document = R"({"kind":"tirna.history.raw.v1","conversations":[{"id":")" + kKnown +
                               R"(","messages":[[1,")" + kPeer + R"(","one"],[2,")" + kPeer + R"(","two"],[2,")" +
                               kPeer + R"(","two again"]],"created_at":{"2":"2024-05-01T10:00:00Z"}},{"id":")" +
                               kUnknown + R"(","messages":[[1,")" + kPeer + R"(","lost"]]}]})";
  auto first = import(document);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, 2u);  // the second row with id 2 was not inserted
  // The first row with an id wins: "two" stays and "two again" is dropped, not written over it.
  EXPECT_EQ(rows(kKnown), (std::vector<MessageRow>{{1, kPeer, "one"}, {2, kPeer, "two"}}));
  auto times = run(ann_.session->store().message_times(kKnown));
  ASSERT_TRUE(times);
  // Message 1 has no entry in created_at and gets no time, instead of an invented one.
  EXPECT_EQ(*times, (std::vector<MessageTime>{{2, "2024-05-01T10:00:00Z"}}));
  // History for a conversation that this device does not hold is passed over without failing the
  // import or creating the conversation.
  EXPECT_TRUE(rows(kUnknown).empty());
  auto second = import(document);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 0u);
  EXPECT_EQ(rows(kKnown).size(), 2u);
}

TEST_F(ImportHistory, AnUnknownKindIsRefused) {
  // The list of conversations is empty, so the refusal can only come from the kind, which the
  // error repeats back.
  auto result = import(R"({"kind":"tirna.history.v9","conversations":[]})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), testing::message("core-import-history-1", {{"other", "tirna.history.v9"}}));
}

TEST_F(ImportHistory, ReactionsOfASecondDocumentAreKeptAndRepeatsAreNot) {
  // Each reaction entry is a message id with pairs of emoji and senders. Two senders of "+1" and
  // one of "ok" make three reactions to message 1.
  auto first = import(web(R"([[1,[["+1",[")" + kPeer + R"(",")" + kOther + R"("]],["ok",[")" + kPeer + R"("]]]]])"));
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, 1u);  // reactions are stored, not counted
  // One text and three reactions, each sender's reaction in a row of its own: 1 + 3 = 4.
  EXPECT_EQ(rows(kKnown).size(), 4u);
  // Another device's export numbers its reactions from -1 again.
  auto second = import(web(R"([[1,[["wow",[")" + kOther + R"("]]]]])"));
  ASSERT_TRUE(second);
  // Zero although a reaction is added: message 1 is already stored, and reactions do not enter the
  // count.
  EXPECT_EQ(*second, 0u);
  const auto stored = rows(kKnown);
  ASSERT_EQ(stored.size(), 5u);
  // The first import used -1 to -3, so the new reaction takes the next free id below them. Keeping
  // the document's own numbering would collide with -1 and lose it. Rows come back in ascending
  // order, which puts -4 in front.
  EXPECT_EQ(stored.front().id, -4);
  EXPECT_EQ(stored.front().sender_user_id, kOther);
  EXPECT_EQ(stored.front().text, R"({"add":true,"emoji":"wow","kind":"tirna.reaction.v1","message_id":1})");
  // The first document again adds nothing.
  ASSERT_TRUE(import(web(R"([[1,[["+1",[")" + kPeer + R"(",")" + kOther + R"("]],["ok",[")" + kPeer + R"("]]]]])")));
  // Still five: a repeated reaction has to be recognised by its content and sender, since a fresh
  // id would let it in again.
  EXPECT_EQ(rows(kKnown).size(), 5u);
}

// An entry from `id`, `sender`, `text`, then the caller's further fields.
template <class F>
WebEntry entry(std::optional<std::int64_t> id, std::optional<common::Uuid> sender, std::optional<std::string> text,
               F more) {
  WebEntry e;
  e.id = id;
  e.sender_user_id = sender;
  e.text = std::move(text);
  // Runs last, so the caller's changes also override the three fields set above.
  more(e);
  return e;
}

TEST(WebEntryPayload, EntriesBecomeTheirMessages) {
  const common::Uuid own = *common::Uuid::parse("aaaaaaaa-0000-4000-8000-00000000000a");
  const common::Uuid peer = *common::Uuid::parse(kPeer);
  // The smallest attachment that still becomes a file message; the other two are copies of it with
  // fields added or taken away.
  WebFileRef bare;
  bare.blob_id = common::Uuid::parse(kOther);
  bare.key = "a2V5";
  bare.name = "f";
  bare.size = 1;
  WebFileRef image = bare;
  image.name = "p.png";
  image.mime = "image/png";
  image.size = 7;
  image.thumb = "dA==";
  WebFileRef keyless = bare;
  // Without its key the attachment cannot be opened, so it must not become a file message.
  keyless.key.reset();
  const auto nothing = [](WebEntry&) {};
  struct Case {
    const char* name;
    WebEntry entry;
    // Empty when the entry yields no message at all.
    std::optional<MessageTriple> expected;
  };
  // The order of precedence shows in the pairs. An entry marked as mine takes the own id when it
  // has no sender. A usable image comes before a file, and either replaces the text. A keyless
  // attachment is ignored, so entry 8 falls back to its text as a reply, while entry 9 has nothing
  // left and is dropped. A missing mime becomes application/octet-stream; a missing thumb is left
  // out.
  const std::vector<Case> cases = {
      {"text of mine", entry(5, std::nullopt, "hey", [](WebEntry& e) { e.mine = true; }), MessageTriple{5, own, "hey"}},
      {"no id", entry(std::nullopt, peer, "hey", nothing), std::nullopt},
      {"no sender", entry(5, std::nullopt, "hey", nothing), std::nullopt},
      {"deleted", entry(5, peer, "hey", [](WebEntry& e) { e.deleted = true; }), std::nullopt},
      {"image before file, text not carried",
       entry(6, peer, "caption", [&](WebEntry& e) { e.image = image; e.file = bare; }),
       MessageTriple{6, peer,
                     R"({"blob_id":")" + kOther +
                         R"(","key":"a2V5","kind":"tirna.file.v2","mime":"image/png","name":"p.png","size":7,"thumb":"dA=="})"}},
      {"file without mime or thumb", entry(7, peer, std::nullopt, [&](WebEntry& e) { e.file = bare; }),
       MessageTriple{7, peer,
                     R"({"blob_id":")" + kOther +
                         R"(","key":"a2V5","kind":"tirna.file.v2","mime":"application/octet-stream","name":"f","size":1})"}},
      {"keyless attachment with a reply", entry(8, peer, "re", [&](WebEntry& e) { e.file = keyless; e.reply_to = 3; }),
       MessageTriple{8, peer, R"({"kind":"tirna.reply.v1","reply_to":3,"text":"re"})"}},
      {"keyless attachment without text", entry(9, peer, std::nullopt, [&](WebEntry& e) { e.file = keyless; }),
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web_entry_payload(c.entry, own), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tirna::core::groups_tests
