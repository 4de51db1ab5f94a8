// Adding and removing conversation members through group commits, against the test node through
// BackendHandle only: the events in order, the rank rules before any group change, and a refused
// commit that leaves the group ready for the next change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "conversations_fixture.hpp"

namespace tirna::backend::testing::conversations_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

// The lambda takes unsigned char because std::toupper is undefined for a negative char, which a
// plain char above 127 can be. The text is a copy, so the caller's name keeps its case.
std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Takes one snapshot of the node's request log and matches the whole target, so other paths under
// the conversation are not counted. The count runs from the node's start and includes the posts
// that created the group, so tests compare it with an earlier value.
std::size_t commit_posts(const testnode::TestNode& node, const common::Uuid& conversation) {
  const std::string path = "/v1/conversations/" + conversation.to_string() + "/messages";
  const auto seen = node.requests();
  return static_cast<std::size_t>(std::ranges::count_if(
      seen, [&](const testnode::SeenRequest& request) { return request.method == "POST" && request.target == path; }));
}

// Follows one member in and out again, taking ann's events one by one so that a change in their
// order fails the test.
TEST_F(ConversationsTest, AMemberIsAddedAndRemoved) {
  auto ann = user("ann");
  auto bob = user("bob");
  auto cat = user("cat");
  const auto id = conversation(ann, {&bob});

  // A leading space, an @ and capitals must still lead to cat's account, while the notice repeats
  // the text exactly as it was typed.
  const std::string typed = " @" + upper(cat.name);
  ann->send(C::AddMember{typed, id});
  auto added = ann->next_as<E::Notice>();
  EXPECT_EQ(english(added.text), typed + " was added to the conversation");
  EXPECT_EQ(ann->next_as<E::Members>().members.size(), 3u);
  // Taken out of the queue here, or the strict next_as after the second add would meet it instead
  // of the error.
  ann->next_as<E::DisplayNames>();

  cat->send(C::CheckInvites{});
  auto listed = cat->next_as<E::Conversations>().conversations;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().id, id);
  cat->wait_for<E::Notice>();

  // Added twice: every device of the user is in the group already.
  refresh_keys(cat);
  ann->send(C::AddMember{cat.name, id});
  EXPECT_EQ(ann->next_as<E::Error>().text.id(), "core-claim-device-key-packages-1");

  ann->send(C::RemoveMember{id, cat.user_id});
  EXPECT_EQ(ann->next_as<E::Notice>().text.id(), "gui-backend-spawn-backend-27");
  auto members = ann->next_as<E::Members>().members;
  EXPECT_EQ(members.size(), 2u);
  // With two members left and cat not among them, the remaining two are ann and bob.
  EXPECT_EQ(std::ranges::find(members, cat.user_id, &ConversationMember::user_id), members.end());
  ann->next_as<E::DisplayNames>();
  // No late event may follow the removal, such as a second member list or an error.
  EXPECT_TRUE(settle(*ann).empty());
}

TEST_F(ConversationsTest, AnApprovedJoinRequestAddsTheRequesterByTheirIdNotTheShownName) {
  auto ann = user("ann");
  auto bob = user("bob");
  auto cat = user("cat");
  auto dan = user("dan");
  const auto id = conversation(ann, {&bob});
  ann->send(C::CreateConversationInvite{id});
  auto invite = ann->next_as<E::ConversationInviteLink>();
  ASSERT_TRUE(invite.link.has_value());
  // Opening the link leaves cat's request pending with ann's conversation; dan, who has an account
  // too, does not open it.
  cat->send(C::OpenLink{*invite.link});
  EXPECT_EQ(cat->next_as<E::Notice>().text.id(), "gui-backend-open-link-2");

  // A request that is not pending (this user never asked) adds nobody, and nothing reaches the group.
  const std::size_t commits = commit_posts(*node_, id);
  ann->send(C::AddMember{dan.name, id, dan.user_id});
  EXPECT_EQ(ann->next_as<E::Error>().text.id(), "gui-backend-approve-join-request-1");
  EXPECT_EQ(commit_posts(*node_, id), commits);

  // The row showed another name: the request's own user is the one added.
  ann->send(C::AddMember{dan.name, id, cat.user_id});
  EXPECT_EQ(english(ann->next_as<E::Notice>().text), cat.name + " was added to the conversation");
  auto members = ann->next_as<E::Members>().members;
  // Both lookups are needed: the name given was dan's and the id was cat's, so only the pair shows
  // which of the two decided.
  EXPECT_NE(std::ranges::find(members, cat.user_id, &ConversationMember::user_id), members.end());
  EXPECT_EQ(std::ranges::find(members, dan.user_id, &ConversationMember::user_id), members.end());
  ann->next_as<E::DisplayNames>();
  EXPECT_TRUE(settle(*ann).empty());
}

// Counts refused attempts as well as accepted ones, since the node records a request whatever it
// answers.
std::size_t welcome_posts(const testnode::TestNode& node, const common::Uuid& conversation) {
  const std::string path = "/v1/conversations/" + conversation.to_string() + "/welcome";
  const auto seen = node.requests();
  return static_cast<std::size_t>(std::ranges::count_if(
      seen, [&](const testnode::SeenRequest& request) { return request.method == "POST" && request.target == path; }));
}

// Looks through all the collected events, since the list may come among others; as gives null for
// an event of another kind. No list at all counts as not listed.
bool lists(const std::vector<BackendEvent>& events, const common::Uuid& conversation) {
  return std::ranges::any_of(events, [&](const BackendEvent& event) {
    const auto* listed = event.as<E::Conversations>();
    return listed && std::ranges::any_of(listed->conversations, [&](const auto& one) { return one.id == conversation; });
  });
}

// Splits an add at its weak point: the commit is accepted, then the Welcome is refused. Until a
// sync repeats the Welcome, the group has cat's leaves but cat knows nothing of the conversation.
TEST_F(ConversationsTest, AnAddWhoseWelcomeFailedIsFinishedByTheNextSync) {
  auto ann = user("ann");
  auto bob = user("bob");
  auto cat = user("cat");
  const auto id = conversation(ann, {&bob});
  // The fault is used up by one POST, so the Welcome that the sync sends later gets through.
  node_->add_fault("/v1/conversations/" + id.to_string() + "/welcome",
                   testnode::Fault::refuse(500, R"({"code":"internal"})").only("POST"));
  // Creating the conversation with bob may already have sent a Welcome, so the checks below count
  // from here.
  const std::size_t before = welcome_posts(*node_, id);
  ann->send(C::AddMember{cat.name, id});
  EXPECT_EQ(ann->next_as<E::Error>().text.id(), "core-send-welcome-1");
  cat->send(C::CheckInvites{});
  EXPECT_FALSE(lists(settle(*cat), id));

  // The commit stands, so the next sync sends the Welcome and records the member.
  ann->send(C::PeriodicSync{});
  settle(*ann);
  EXPECT_EQ(welcome_posts(*node_, id), before + 2);  // the refused one, then the one that went
  cat->send(C::CheckInvites{});
  EXPECT_TRUE(lists(settle(*cat), id));
  ann->send(C::LoadMembers{id});
  EXPECT_EQ(ann->next_as<E::Members>().members.size(), 3u);

  // Done once: the sync after sends nothing more.
  ann->send(C::PeriodicSync{});
  settle(*ann);
  EXPECT_EQ(welcome_posts(*node_, id), before + 2);
}

TEST_F(ConversationsTest, RankRulesRefuseBeforeAnyGroupChange) {
  auto ann = user("ann");
  auto bob = user("bob");
  auto cat = user("cat");
  const auto id = conversation(ann, {&bob, &cat});
  // Bob and cat get the same rank, which gives bob both a higher member (ann) and an equal one
  // (cat) to try to remove.
  ann->send(C::SetMemberRole{"moderator", id, bob.user_id});
  ann->send(C::SetMemberRole{"moderator", id, cat.user_id});
  ASSERT_EQ(ann->wait_for<E::Notice>().text.id(), "gui-backend-spawn-backend-28");
  ASSERT_EQ(ann->wait_for<E::Notice>().text.id(), "gui-backend-spawn-backend-28");
  settle(*ann);

  // Taken after the setup has settled; any commit from here on would come from an attempt that
  // should be refused.
  const auto posts = commit_posts(*node_, id);
  bob->send(C::RemoveMember{id, ann.user_id});
  EXPECT_EQ(bob->next_as<E::Error>().text.id(), "core-remove-member-1");
  bob->send(C::RemoveMember{id, cat.user_id});
  EXPECT_EQ(bob->next_as<E::Error>().text.id(), "core-remove-member-1");
  EXPECT_EQ(commit_posts(*node_, id), posts);

  ann->send(C::AddMember{cat.name + "@elsewhere.example", id});
  EXPECT_EQ(ann->next_as<E::Error>().text.id(), "core-foreign-node");
  // A random id belongs to no member, and this has its own error, distinct from the one for too
  // low a rank.
  ann->send(C::RemoveMember{id, common::Uuid::random_v4()});
  EXPECT_EQ(ann->next_as<E::Error>().text.id(), "core-remove-member-2");
  EXPECT_EQ(commit_posts(*node_, id), posts);
}

TEST_F(ConversationsTest, ARefusedCommitLeavesTheGroupReadyForTheNextChange) {
  auto ann = user("ann");
  auto bob = user("bob");
  auto cat = user("cat");
  const auto id = conversation(ann, {&bob});

  node_->add_fault("/v1/conversations/" + id.to_string() + "/messages",
                   testnode::Fault::refuse(500, R"({"code":"internal"})").only("POST"));
  ann->send(C::AddMember{cat.name, id});
  // The kind of event is enough here; what matters is that one error comes and, as the next line
  // checks, nothing after it.
  EXPECT_TRUE(ann->next().is<E::Error>());
  EXPECT_TRUE(settle(*ann).empty());
  refresh_keys(cat);  // the refused attempt used up the one it claimed

  // Had the refused commit stayed in the group, cat's devices would count as added already.
  ann->send(C::AddMember{cat.name, id});
  EXPECT_EQ(ann->next_as<E::Notice>().text.id(), "gui-backend-spawn-backend-26");
  // One conversation, not two: the refused attempt left no invitation behind for cat.
  cat->send(C::CheckInvites{});
  EXPECT_EQ(cat->next_as<E::Conversations>().conversations.size(), 1u);
  // Asked on bob's side, so the second commit must also have been usable by a member who did not
  // make it.
  bob->send(C::LoadMembers{id});
  EXPECT_EQ(bob->next_as<E::Members>().members.size(), 3u);
}

}  // namespace
}  // namespace tirna::backend::testing::conversations_tests
