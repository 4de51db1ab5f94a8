// Call signals between backends: a Presence whose `from` names another member than the one who
// sent it is dropped; a join asked while the room of the same conversation is still leaving is
// made once that room has closed.

#include <gtest/gtest.h>

#include "call_users.hpp"
#include "core_test_support.hpp"
#include "tirna/crypto/signaling.hpp"

namespace tirna::backend::testing {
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

}  // namespace
}  // namespace tirna::backend::testing
