// Sorting messages into entries and updates, and the control payloads they are read from.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend_test_support.hpp"
#include "tasks/classify.hpp"
#include "tasks/control_payloads.hpp"
#include "tasks/fetched_messages.hpp"
#include "tirna/core/wire/payload_markers.hpp"
#include "tirna/crypto/signaling.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::backend::testing::messages_tests {
namespace {

const common::Uuid kMe = *common::Uuid::parse("11111111-1111-4111-8111-111111111111");
const common::Uuid kPeer = *common::Uuid::parse("22222222-2222-4222-8222-222222222222");

core::DecryptedMessage from(const common::Uuid& sender, std::int64_t id, std::string text) {
  return {sender, id, std::move(text)};
}

// The text as an own entry shows it. Tests also pass it in as a peer's raw text, to imitate an own
// entry.
std::string own(std::string_view text) { return std::string(kOwnMarker) + std::string(text); }

// The payloads are compared as whole strings, so a changed key order or an added space fails here
// even though the JSON would mean the same. Negative ids and empty texts must be written out too.
TEST(ControlPayloads, AreCompactWithTheirKeysInOrderAndReadBackUnchanged) {
  EXPECT_EQ(edit_payload(42, "new"), R"({"kind":"tirna.edit.v1","message_id":42,"text":"new"})");
  EXPECT_EQ(reply_payload(-7, ""), R"({"kind":"tirna.reply.v1","reply_to":-7,"text":""})");
  EXPECT_EQ(delete_payload(9), R"({"kind":"tirna.delete.v1","message_id":9})");
  EXPECT_EQ(reaction_payload(3, "👍", false), R"({"kind":"tirna.reaction.v1","message_id":3,"emoji":"👍","add":false})");

  // A quote, a backslash and a line break all need escaping in JSON, and the emoji lies outside
  // the basic plane; the text must survive writing and reading without a change.
  const std::string awkward = "a \"quote\", a \\ and\na line 😀";
  auto edit = core::read_edit_marker(edit_payload(1, awkward));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text, awkward);
  auto reply = core::read_reply_marker(reply_payload(1, awkward));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, awkward);
}

// The marker in front of a text is no proof of ownership. Message 3 comes from the peer with the
// marker already in it: its text stays as it came and its own flag stays false, while message 1
// gets the marker because kMe sent it.
TEST(Classification, OwnershipComesFromTheSenderIdAlone) {
  auto split = split_fetched_payloads({from(kMe, 1, "mine"), from(kPeer, 2, "theirs"), from(kPeer, 3, own("fake"))}, kMe);
  const std::vector<DisplayEntry> expected{{1, own("mine"), true}, {2, "theirs", false}, {3, own("fake"), false}};
  EXPECT_EQ(split.entries, expected);
  EXPECT_EQ(split.senders, (std::vector<SenderItem>{{1, kMe}, {2, kPeer}, {3, kPeer}}));
}

TEST(Classification, ControlPayloadsBecomeUpdatesInMessageOrder) {
  // The replacement text for message 15 comes from the catalogue and is compared in English below.
  ASSERT_TRUE(i18n::set_language("en"));
  std::vector<core::DecryptedMessage> messages{
      from(kPeer, 10, reaction_payload(1, "🎉", true)),
      from(kMe, 11, edit_payload(1, "fixed")),
      from(kPeer, 12, delete_payload(2)),
      from(kPeer, 13, R"({"kind":"tirna.delete.v1","message_id":3,"moderated":true})"),
      from(kMe, 14, reply_payload(1, "answer")),
      from(kPeer, 15, R"({"kind":"tirna.file.v1","name":"old"})"),
      from(kPeer, 16, R"({"kind":"tirna.preview.v1","message_id":1,"url":"https://a.example","title":"A"})"),
      from(kPeer, 17, R"({"kind":"tirna.unknown.v9"})"),
      from(kPeer, 18, R"({"kind":"other.thing"})"),
      from(kPeer, 19, R"({"kind":"tirna.reaction.v1","message_id":1,"emoji":"x"})"),
      from(kPeer, 20, R"({"kind":"tirna.reply.v1","text":"no target"})"),
      from(kPeer, 21, crypto::encode_call_envelope({crypto::CallSignal::Presence{kPeer}})),
  };
  // Has to run before the split, which takes the messages by move and leaves nothing dependable to
  // read here.
  auto previews = collect_link_previews(messages);
  auto split = split_fetched_payloads(std::move(messages), kMe);

  // Message 19 is a reaction without its add flag, so it gives neither a reaction nor an entry;
  // message 10 is the one that counts.
  EXPECT_EQ(split.reactions, (std::vector<ReactionItem>{{"🎉", 1, kPeer, true}}));
  // The edited text gets the own marker because kMe sent the edit, just as a new message of his
  // would.
  EXPECT_EQ(split.edits, (std::vector<EditItem>{{kMe, 1, own("fixed"), true}}));
  // A moderator's deletion is left to the moderated-deletes list.
  EXPECT_EQ(split.deletions, (std::vector<DeletionItem>{{2, kPeer}}));
  // A readable reply yields two things: the link from 14 to 1 here, and an ordinary entry 14 with
  // the answer's text below.
  EXPECT_EQ(split.replies, (std::vector<ReplyItem>{{14, 1}}));
  EXPECT_EQ(split.call_signals, (std::vector<SignalItem>{{kPeer, {crypto::CallSignal::Presence{kPeer}}}}));
  // Message 17 is missing because its kind begins with tirna. but is unknown, whereas 18 has a
  // foreign kind and is shown as plain text. The preview, 16, gives no entry either and is found
  // in previews instead.
  const std::vector<DisplayEntry> expected{
      {14, own("answer"), true},
      {15, "An attachment from an earlier Tirna version is no longer available", false},
      {18, R"({"kind":"other.thing"})", false},
      // A reply that cannot be read is shown as it came, its kind being a shown one.
      {20, R"({"kind":"tirna.reply.v1","text":"no target"})", false},
  };
  EXPECT_EQ(split.entries, expected);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0].message_id, 1);
  EXPECT_EQ(previews[0].sender_id, kPeer);
}

// The second note has no encrypted flag and is dropped rather than given a default.
TEST(Classification, CallModeNotesNeedTheirFlagAndRingsTheirExactKind) {
  auto notes = collect_call_mode_notes({from(kPeer, 1, R"({"kind":"tirna.voicemode.v1","encrypted":false})"),
                                        from(kPeer, 2, R"({"kind":"tirna.voicemode.v1"})")});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].message_id, 1);
  EXPECT_FALSE(notes[0].encrypted);
  EXPECT_TRUE(is_ring_payload(R"({"kind":"tirna.ring.v1"})"));
  EXPECT_FALSE(is_ring_payload(R"({"kind":"tirna.ring.v2"})"));
  EXPECT_FALSE(is_ring_payload("tirna.ring.v1"));
  // White space before the object is accepted, but the kind must stand in an object: the bare
  // string and the arrays around this line hold the same words and are no rings.
  EXPECT_TRUE(is_ring_payload(" \n{\"kind\":\"tirna.ring.v1\"}"));
  EXPECT_FALSE(is_ring_payload(R"(["tirna.ring.v1"])"));
  EXPECT_FALSE(is_ring_payload(R"( [ "tirna.ring.v1" ] )"));
  auto empty = split_fetched_payloads({}, kMe);
  EXPECT_TRUE(empty.entries.empty() && empty.senders.empty() && empty.call_signals.empty() && empty.reactions.empty() &&
              empty.edits.empty() && empty.deletions.empty() && empty.replies.empty());
}

}  // namespace
}  // namespace tirna::backend::testing::messages_tests
