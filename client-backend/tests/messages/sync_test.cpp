// The periodic sync: the conversation list only when it changed, and the conversations the user
// was taken out of before it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/servers/conversation_administration.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/store/store.hpp"
#include "two_backends.hpp"

namespace tirna::backend::testing::messages_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

class SyncTest : public TwoBackends {
 protected:
  std::vector<BackendEvent> pass(Person& person) {
    person->send(C::PeriodicSync{});
    return settle(person);
  }
};

TEST_F(SyncTest, TheListGoesOutWhenItChangedAndARemovalComesFirst) {
  auto first = pass(bob_);
  ASSERT_EQ(of_type<E::Conversations>(first).size(), 1u);
  EXPECT_EQ(of_type<E::Conversations>(first).front().conversations.size(), 1u);
  EXPECT_EQ(position_of<E::RemovedFromConversation>(first), -1);

  auto second = pass(bob_);
  EXPECT_EQ(position_of<E::Conversations>(second), -1);
  EXPECT_EQ(position_of<E::Servers>(second), -1);
  EXPECT_EQ(position_of<E::RemovedFromConversation>(second), -1);

  // Alice takes bob out on the node; bob's device forgets the conversation (as its device sync
  // does for a conversation the node no longer lists).
  alice_->close();
  with_core_session(alice_, [&](const std::shared_ptr<core::Session>& session) {
    auto removed = run(core::remove_member(*session, conversation_, bob_.user_id));
    ASSERT_TRUE(removed) << removed.error().text();
  });
  auto store = run(core::Store::open(bob_.folder / core::kStoreFileName));
  ASSERT_TRUE(store);
  ASSERT_TRUE(run(store->delete_messages(conversation_.to_string())));
  ASSERT_TRUE(run(store->delete_conversation(conversation_.to_string())));

  auto third = pass(bob_);
  const int removed_at = position_of<E::RemovedFromConversation>(third);
  const int servers_at = position_of<E::Servers>(third);
  const int list_at = position_of<E::Conversations>(third);
  ASSERT_GE(removed_at, 0);
  EXPECT_GT(servers_at, removed_at);
  EXPECT_GT(list_at, servers_at);
  EXPECT_EQ(third[removed_at].as<E::RemovedFromConversation>()->conversation_ids,
            std::vector<common::Uuid>{conversation_});
  EXPECT_TRUE(third[list_at].as<E::Conversations>()->conversations.empty());
}

TEST_F(SyncTest, TheUnencryptedCallsComeWithEveryPassAndSignIn) {
  // At sign-in: after the servers, before the stored histories.
  const int servers_at = position_of<E::Servers>(sign_in_events);
  const int calls_at = position_of<E::VoiceUnencryptedConversations>(sign_in_events);
  ASSERT_GE(servers_at, 0);
  EXPECT_GT(calls_at, servers_at);
  EXPECT_TRUE(sign_in_events.at(calls_at).as<E::VoiceUnencryptedConversations>()->conversation_ids.empty());

  alice_->close();
  with_core_session(alice_, [&](const std::shared_ptr<core::Session>& session) {
    auto switched = run(core::authed_request(*session, [&](const core::NodeApi& api, std::string_view token) {
      return core::put_voice_encrypted(api, token, conversation_, false);
    }));
    ASSERT_TRUE(switched) << switched.error().text();
  });

  // In a pass: after do-not-disturb, before the conversation list.
  auto events = pass(bob_);
  const int quiet_at = position_of<E::DoNotDisturb>(events);
  const int listed_at = position_of<E::VoiceUnencryptedConversations>(events);
  ASSERT_GE(quiet_at, 0);
  ASSERT_GT(listed_at, quiet_at);
  EXPECT_LT(listed_at, position_of<E::Conversations>(events));
  EXPECT_EQ(events[listed_at].as<E::VoiceUnencryptedConversations>()->conversation_ids,
            std::vector<common::Uuid>{conversation_});
}

}  // namespace
}  // namespace tirna::backend::testing::messages_tests
