// The key packages a signed-in device keeps on the node: enough after the sign-in for several new
// conversations, and one more in place of each one a Welcome used, so that a user who is online
// can always be added.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conversations_fixture.hpp"

namespace tirna::backend::testing::conversations_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

// Whether the user's periodic sync, run now, takes in the conversation `id`.
bool sync_takes_in(SignedInUser& user, const common::Uuid& id) {
  user->send(C::PeriodicSync{});
  const auto events = settle(*user);
  return std::ranges::any_of(events, [&](const BackendEvent& event) {
    const auto* listed = event.as<E::Conversations>();
    return listed != nullptr && std::ranges::find(listed->conversations, id, &core::StoredConversation::id) !=
                                    listed->conversations.end();
  });
}

// A server of `owner`'s with `member` added; the id of its channel.
common::Uuid server_with(SignedInUser& owner, const SignedInUser& member) {
  owner->send(C::CreateServer{"Guild", std::nullopt});
  const auto server = owner->wait_for<E::ServerCreated>();
  owner->send(C::AddServerMember{member.name, server.server_id});
  const auto answer = owner->next();
  const auto* notice = answer.as<E::Notice>();
  EXPECT_TRUE(notice != nullptr && notice->text.id() == "gui-backend-spawn-backend-31")
      << RecordingWindow::describe(answer);
  return server.channel_id;
}

// Three others add boris to twelve conversations and servers in turn while boris is online; his
// window's sync takes each one in, and nobody ever asks him to refresh his keys.
TEST_F(ConversationsTest, AnOnlineUserIsAddedToTwelveConversationsAndServersWithoutARefresh) {
  auto boris = user("boris");
  std::vector<SignedInUser> others;
  for (const char* name : {"ann", "carl", "dora"}) others.push_back(user(name));

  int taken_in = 0;
  const auto added = [&](const common::Uuid& id) {
    EXPECT_TRUE(sync_takes_in(boris, id)) << "addition " << taken_in + 1;
    ++taken_in;
  };
  for (std::size_t i = 0; i < others.size(); ++i) {
    SignedInUser& owner = others[i];
    const SignedInUser& next = others[(i + 1) % others.size()];
    added(started(owner, boris.name));
    added(started(owner, boris.name + ", " + next.name));
    added(server_with(owner, boris));
    added(server_with(owner, boris));
  }
  EXPECT_EQ(taken_in, 12);
}

}  // namespace
}  // namespace tirna::backend::testing::conversations_tests
