// Call signals between backends: a Presence whose `from` names another member than the one who
// sent it is dropped; a join asked while the room of the same conversation is still leaving is
// made once that room has closed; a node that calls a conversation unencrypted against its
// members' last call-mode note gets no unprotected room.

#include <gtest/gtest.h>

#include "call_users.hpp"
#include "core_test_support.hpp"
#include "tirna/core/session/call_mode.hpp"
#include "tirna/core/wire/voice_mode_note.hpp"
#include "tirna/crypto/signaling.hpp"

namespace tirna::backend::testing::calls_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;
using Signal = crypto::CallSignal;

class CallSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  CallNode net_{false};
  core::testing::TempFolder folder_;
};

bool names(const E::RecentUsers& recent, const common::Uuid& user) {
  return std::find(recent.user_ids.begin(), recent.user_ids.end(), user) != recent.user_ids.end();
}

TEST_F(CallSignalsTest, APresenceInAnotherMembersNameIsDropped) {
  CallUser alice = call_user(*net_.node, folder_.path(), "alice");
  CallUser bob = call_user(*net_.node, folder_.path(), "bob");
  CallUser carol = call_user(*net_.node, folder_.path(), "carol");
  NodeUsers users(*net_.node, folder_.path());
  const auto conversation = users.conversation(alice.user, {&bob.user, &carol.user});

  // Bob, a member in good standing, sends a well-formed Presence naming carol, then his own.
  bob->send(C::SendMessage{conversation, crypto::encode_call_envelope(Signal{Signal::Presence{carol.id()}}), {}, false});
  bob->send(C::SendMessage{conversation, crypto::encode_call_envelope(Signal{Signal::Presence{bob.id()}}), {}, false});
  const auto recent = alice->wait_for<E::RecentUsers>(
      [&](const E::RecentUsers& users) { return users.conversation_id == conversation && names(users, bob.id()); });
  EXPECT_FALSE(names(recent, carol.id())) << "carol was never in the call";
  for (const auto& event : alice->skipped()) {
    if (const auto* earlier = event.as<E::RecentUsers>()) {
      EXPECT_FALSE(names(*earlier, carol.id()));
    }
  }
}

TEST_F(CallSignalsTest, JoiningWhileTheRoomStillLeavesJoinsOnceItClosed) {
  CallUser alice = call_user(*net_.node, folder_.path(), "alice");
  CallUser bob = call_user(*net_.node, folder_.path(), "bob");
  NodeUsers users(*net_.node, folder_.path());
  const auto conversation = users.conversation(alice.user, {&bob.user});
  join(alice, conversation);
  alice->send(C::LeaveRoom{});
  alice->send(C::JoinRoom{conversation});
  alice->wait_for<E::RoomClosed>();
  const auto joined = alice->wait_for<E::RoomJoined>();
  EXPECT_EQ(joined.conversation_id, conversation);
  EXPECT_TRUE(alice->wait_for<E::RoomStatus>().encrypted.value_or(false));
}

TEST_F(CallSignalsTest, ANodeSayingUnencryptedAgainstTheMembersLastNoteGetsNoUnprotectedRoom) {
  CallUser alice = call_user(*net_.node, folder_.path(), "alice");
  CallUser bob = call_user(*net_.node, folder_.path(), "bob");
  NodeUsers users(*net_.node, folder_.path());
  const auto conversation = users.conversation(alice.user, {&bob.user});
  const auto note_from_bob = [&](bool encrypted) {
    return alice->wait_for<E::CallEncryptionNote>([&](const E::CallEncryptionNote& note) {
      return note.sender_id == bob.id() && note.encrypted == encrypted;
    });
  };

  // Bob turns encryption off the usual way: the node and the note agree, and alice joins unprotected.
  bob->send(C::SetCallEncryption{false, conversation});
  note_from_bob(false);
  join(alice, conversation, false);
  alice->send(C::LeaveRoom{});
  alice->wait_for<E::RoomClosed>();

  // Bob's note turns it on again, while the node still answers "unencrypted".
  bob->send(C::SendMessage{conversation, core::encode_voice_mode_note(core::new_voice_mode_note(true)), {}, false});
  const auto chosen = note_from_bob(true);
  alice->forget_skipped();
  alice->send(C::JoinRoom{conversation});
  const auto told = alice->wait_for<E::CallEncryptionNote>();
  EXPECT_EQ(told.message_id, chosen.message_id);
  EXPECT_EQ(told.sender_id, bob.id());
  EXPECT_TRUE(told.encrypted);
  const auto closed = alice->wait_for<E::RoomClosed>();
  ASSERT_TRUE(closed.reason.has_value());
  EXPECT_NE(closed.reason->find<core::CallModeDowngrade>(), nullptr) << closed.reason->text();
  for (const auto& event : alice->skipped()) {
    if (const auto* status = event.as<E::RoomStatus>()) {
      EXPECT_NE(status->encrypted, std::optional<bool>(false)) << "the room ran unprotected";
    }
  }
}

}  // namespace
}  // namespace tirna::backend::testing::calls_tests
