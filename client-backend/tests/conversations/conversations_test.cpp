// The conversation commands against the test node, through BackendHandle only: looking users up,
// safety numbers, starting conversations and taking invites, members, roles, invite links, join
// requests and the links a user pastes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "conversations_fixture.hpp"
#include "tirna/common/link.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing::conversations_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;


// Sends commands as signed-in users and checks the events that come back, and in places the
// requests the node saw. Events are read in order, so those of one command must be taken before
// the next command's answer can be checked. Where a test must show that nothing more follows, it
// settles the user and expects an empty list. Errors and notices are compared by catalogue id, not
// by their text. The node is shared, so its request log can hold more than the current test's
// requests.
TEST_F(ConversationsTest, LookupEchoesTheQueryAndAnswersOnlyWhenTheNodeDid) {
  auto ann = user("ann");
  auto bob = user("bob");
  struct Case {
    std::string query;
    bool found;
  };
  // Spaces around the name and leading @ signs are dropped for the search, and the node's own name
  // matches in any case. A name on another node is simply not found here, while
  // ComputeSafetyNumber reports an error for it.
  const std::vector<Case> cases{{bob.name, true},
                                {"  @@" + bob.name + " ", true},
                                {bob.name + "@TestNode", true},
                                {"nobody-here", false},
                                {bob.name + "@elsewhere.example", false}};
  for (const auto& c : cases) {
    ann->send(C::LookupUser{c.query});
    auto answer = ann->next_as<E::UserLookup>();
    // The answer carries the query as typed, not the cleaned name, so it can be matched to what
    // was asked.
    EXPECT_EQ(answer.username, c.query);
    EXPECT_EQ(answer.found, c.found) << c.query;
  }
  // A name that would add its own query parameter reaches the node as one encoded value.
  ann->send(C::LookupUser{"x&username=" + bob.name});
  EXPECT_FALSE(ann->next_as<E::UserLookup>().found);
  const auto seen = node_->last_request("/v1/identity/exists");
  ASSERT_TRUE(seen.has_value());
  // The & becomes %26 and the = becomes %3D. Sent raw, the target would hold two username
  // parameters, the second naming a user who exists.
  EXPECT_EQ(seen->target, "/v1/identity/exists?username=x%26username%3D" + bob.name);

  node_->add_fault("/v1/identity/exists", testnode::Fault::refuse(500, "{}"));
  ann->send(C::LookupUser{bob.name});
  // A failing node says nothing about the name, so no event is sent at all rather than a false
  // "not found".
  EXPECT_TRUE(settle(*ann).empty());
}

TEST_F(ConversationsTest, SafetyNumbersAgreeOnBothSidesAndAnUnknownUserHasNone) {
  auto ann = user("ann");
  auto bob = user("bob");
  ann->send(C::ComputeSafetyNumber{"@" + bob.name});
  auto from_ann = ann->next_as<E::SafetyNumber>();
  EXPECT_EQ(from_ann.username, "@" + bob.name);
  ASSERT_TRUE(from_ann.safety_number.has_value());
  EXPECT_EQ(from_ann.safety_number->size(), 60u);
  bob->send(C::ComputeSafetyNumber{ann.name});
  // Both users must get the same number, whoever asks, or they could not compare it. The leading @
  // makes no difference to it.
  EXPECT_EQ(bob->next_as<E::SafetyNumber>().safety_number, from_ann.safety_number);

  ann->send(C::ComputeSafetyNumber{"nobody-here"});
  // An unknown name still gets its event, only without a number; a name on another node ends in an
  // error instead.
  EXPECT_FALSE(ann->next_as<E::SafetyNumber>().safety_number.has_value());
  ann->send(C::ComputeSafetyNumber{bob.name + "@elsewhere.example"});
  EXPECT_EQ(ann->next_as<E::Error>().text.id(), "core-foreign-node");
}

TEST_F(ConversationsTest, StartingAndTakingInvitesReportInOrder) {
  auto ann = user("ann");
  auto bob = user("bob");
  auto cat = user("cat");

  bob->send(C::CheckInvites{});
  // With no invites waiting, the notice comes alone, without a conversation list.
  EXPECT_EQ(bob->next_as<E::Notice>().text.id(), "gui-backend-spawn-backend-5");

  // Each start names the conversation it started or found, for the window to open.
  ann->send(C::StartConversation{" " + bob.name + " ", true});
  auto first = ann->next_as<E::Conversations>();
  auto listed = first.conversations;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(first.started, listed.front().id);
  // The same person again opens the conversation there is.
  ann->send(C::StartConversation{bob.name, true});
  auto again = ann->next_as<E::Conversations>();
  EXPECT_EQ(again.conversations.size(), 1u);
  EXPECT_EQ(again.started, listed.front().id);
  refresh_keys(bob);
  // A group of two others.
  ann->send(C::StartConversation{bob.name + ", ," + cat.name, true});
  auto group = ann->next_as<E::Conversations>();
  EXPECT_EQ(group.conversations.size(), 2u);
  ASSERT_TRUE(group.started);
  // Bob is in both, but a group is a conversation of its own and does not reuse the pair.
  EXPECT_NE(*group.started, listed.front().id);
  // Only blank parts: no names remain, and the start is refused.
  ann->send(C::StartConversation{" , ", true});
  EXPECT_EQ(ann->next_as<E::Error>().text.id(), "core-start-group-conversation-1");

  bob->send(C::CheckInvites{});
  auto invited = bob->next_as<E::Conversations>();
  // The pair and the group. Starting the pair a second time added no further invite.
  EXPECT_EQ(invited.conversations.size(), 2u);
  EXPECT_FALSE(invited.started) << "only a start opens a conversation";
  // Taking invites reports conversations, then servers, then the notice. This event has to be read
  // to reach the notice behind it.
  bob->next_as<E::Servers>();
  EXPECT_EQ(bob->next_as<E::Notice>().text.id(), "gui-backend-spawn-backend-6");
  EXPECT_TRUE(settle(*bob).empty());

  ann->send(C::LoadConversationPeer{listed.front().id});
  auto peer = ann->next_as<E::ConversationPeer>();
  EXPECT_EQ(peer.peer, bob.user_id);
  EXPECT_EQ(peer.conversation_id, listed.front().id);
}

TEST_F(ConversationsTest, PeerIsTheOnlyOtherMember) {
  auto ann = user("ann");
  auto bob = user("bob");
  auto cat = user("cat");
  const auto pair = conversation(ann, {&bob});
  const auto group = conversation(ann, {&bob, &cat});
  // Started with only the owner's own name, this conversation has no other member.
  const auto notes = started(ann, ann.name);
  struct Case {
    common::Uuid conversation;
    std::optional<common::Uuid> peer;
  };
  // A peer exists only when exactly one other member does: the group has two others and the notes
  // none, so both give no peer.
  for (const auto& c : std::vector<Case>{{pair, bob.user_id}, {group, std::nullopt}, {notes, std::nullopt}}) {
    ann->send(C::LoadConversationPeer{c.conversation});
    EXPECT_EQ(ann->next_as<E::ConversationPeer>().peer, c.peer);
    // Bob's answers are left waiting and read after the loop in the order sent: pair, group,
    // notes.
    bob->send(C::LoadConversationPeer{c.conversation});
  }
  EXPECT_EQ(bob->next_as<E::ConversationPeer>().peer, ann.user_id);
  EXPECT_FALSE(bob->next_as<E::ConversationPeer>().peer.has_value());
  // Not a member of the notes to self.
  EXPECT_TRUE(bob->next().is<E::Error>());
}

TEST_F(ConversationsTest, MembersRolesInviteLinksAndJoinRequests) {
  auto ann = user("ann");
  auto bob = user("bob");
  auto cat = user("cat");
  const auto id = conversation(ann, {&bob});

  ann->send(C::LoadMembers{id});
  auto members = ann->next_as<E::Members>();
  EXPECT_EQ(members.conversation_id, id);
  EXPECT_EQ(members.members.size(), 2u);
  // Loading members is followed by their display names; left unread, this event would be taken for
  // the answer to a later command of ann's.
  ann->next_as<E::DisplayNames>();

  // Below moderator: refused before any request of its own.
  bob->send(C::CreateConversationInvite{id});
  EXPECT_EQ(bob->next_as<E::Error>().text.id(), "core-require-own-role-at-least-1");
  bob->send(C::LoadJoinRequests{id});
  EXPECT_EQ(bob->next_as<E::Error>().text.id(), "core-require-own-role-at-least-1");

  ann->send(C::CreateConversationInvite{id});
  auto invite = ann->next_as<E::ConversationInviteLink>();
  ASSERT_TRUE(invite.link.has_value());
  EXPECT_TRUE(invite.link->starts_with(node_->address() + "/c/")) << *invite.link;
  const auto seen = node_->last_request("/v1/conversations/" + id.to_string() + "/invites");
  ASSERT_TRUE(seen.has_value());
  // Without limits, both fields are sent as explicit nulls. Comparing parsed JSON leaves key order
  // and spacing out of the check.
  EXPECT_EQ(nlohmann::json::parse(seen->body), nlohmann::json::parse(R"({"expires_at":null,"max_uses":null})"));

  cat->send(C::OpenLink{*invite.link});
  // Opening the link only files a join request; cat is not a member yet, as the list below shows.
  EXPECT_EQ(cat->next_as<E::Notice>().text.id(), "gui-backend-open-link-2");
  ann->send(C::LoadJoinRequests{id});
  auto requests = ann->next_as<E::JoinRequests>();
  ASSERT_EQ(requests.requests.size(), 1u);
  EXPECT_EQ(requests.requests.front().user_id, cat.user_id);
  // The request is named by its own id, not by the user's. After the notice the list is sent
  // again, now empty.
  ann->send(C::DeclineJoinRequest{id, requests.requests.front().id});
  EXPECT_EQ(ann->next_as<E::Notice>().text.id(), "gui-backend-spawn-backend-29");
  EXPECT_TRUE(ann->next_as<E::JoinRequests>().requests.empty());

  ann->send(C::SetMemberRole{"moderator", id, bob.user_id});
  EXPECT_EQ(ann->next_as<E::Notice>().text.id(), "gui-backend-spawn-backend-28");
  // A role change answers with the notice, the reloaded members and their display names, in that
  // order.
  auto after = ann->next_as<E::Members>().members;
  auto bob_row = std::ranges::find(after, bob.user_id, &ConversationMember::user_id);
  // Must stop the test here, because the next line reads through the iterator.
  ASSERT_NE(bob_row, after.end());
  EXPECT_EQ(bob_row->role, "moderator");
  ann->next_as<E::DisplayNames>();
  // The node decides who may change roles: its refusal comes back as the error.
  cat->send(C::SetMemberRole{"moderator", id, cat.user_id});
  EXPECT_TRUE(cat->next().is<E::Error>());
}

TEST_F(ConversationsTest, PastedLinksEndInOneEventEach) {
  auto ann = user("ann");
  auto bob = user("bob");
  const std::string bob_fingerprint_link = node_->address() + "/u/" + bob.name + "#0000000000000000";
  struct Case {
    std::string text;
    std::string error;  // empty: not an error
  };
  // Links to another node are refused whatever they point to, and a node invite is refused because
  // ann is already signed in. The scheme form is matched to the node by name in any case. The last
  // two differ only in the user: one that exists and one that does not get different errors.
  const std::vector<Case> errors{
      {"   ", "core-not-a-link"},
      {"https://other.example/c/" + common::Uuid::random_v4().to_string(), "core-other-node-link"},
      {"https://other.example/invite/abc", "core-other-node-link"},
      {node_->address() + "/invite/abc", "core-node-invite-logged-in"},
      {"tirna://TESTNODE/invite/abc", "core-node-invite-logged-in"},
      {bob_fingerprint_link, "core-open-link-2"},
      {node_->address() + "/u/nobody-here#0000000000000000", "core-open-link-1"},
  };
  for (const auto& c : errors) {
    ann->send(C::OpenLink{c.text});
    auto error = ann->next_as<E::Error>();
    EXPECT_EQ(error.text.id(), c.error) << c.text;
    // Shows that the error was the only event, and leaves nothing behind to disturb the next case.
    EXPECT_TRUE(settle(*ann).empty()) << c.text;
  }
  // A bare id from this form is a conversation invite.
  const auto bare = common::Uuid::random_v4();
  ann->send(C::OpenLink{bare.to_string()});
  EXPECT_TRUE(ann->next().is<E::Error>());  // the node knows no such invite
  // The error alone would not show how the id was understood; the request the node saw proves it
  // was treated as a conversation invite.
  EXPECT_TRUE(node_->last_request("/v1/conversations/invites/" + bare.to_string() + "/request").has_value());

  // A name with the node's own name after it starts a conversation, reported in one event.
  ann->send(C::OpenLink{bob.name + "@testnode"});
  EXPECT_EQ(ann->next_as<E::Conversations>().conversations.size(), 1u);
  EXPECT_TRUE(settle(*ann).empty());
}

// A refresh publishes ten key packages, one request each, and stops at the first refusal.
TEST_F(ConversationsTest, KeyRefreshReportsItsOutcome) {
  auto ann = user("ann");
  // Counts over everything the node has logged, so only the difference between two calls says what
  // a refresh sent.
  const auto posts = [&] {
    const auto seen = node_->requests();
    return std::ranges::count_if(seen, [](const testnode::SeenRequest& request) {
      return request.method == "POST" && request.target == "/v1/key_packages";
    });
  };
  auto before = posts();
  ann->send(C::RefreshKeyPackages{});
  EXPECT_EQ(ann->next_as<E::Notice>().text.id(), "gui-backend-spawn-backend-4");
  EXPECT_EQ(posts() - before, 10);

  node_->add_fault("/v1/key_packages", testnode::Fault::refuse(500, "{}"));
  before = posts();
  ann->send(C::RefreshKeyPackages{});
  EXPECT_TRUE(ann->next().is<E::Error>());
  // The first of the ten is refused and the other nine are never sent; the error takes the place
  // of the notice.
  EXPECT_EQ(posts() - before, 1);
}

}  // namespace
}  // namespace tirna::backend::testing::conversations_tests
