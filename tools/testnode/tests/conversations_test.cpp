// Conversations: who is in them, roles and what each role may do, invites and join requests.

#include "node_test_support.hpp"

namespace tirna::testnode {
namespace {

using namespace testing;

class Conversations : public NodeTest {
 protected:
  // Alice creates the conversation with bob and carol. Dave stays outside, so the tests can use
  // him as a stranger and as someone to add.
  void SetUp() override {
    alice = sign_up("alice");
    bob = sign_up("bob");
    carol = sign_up("carol");
    dave = sign_up("dave");
    id = conversation(alice, {&bob, &carol});
    base = "/v1/conversations/" + str(id);
  }
  // Keeps the order in which the node lists the members; the tests compare whole lists, so that
  // order matters.
  std::vector<std::string> member_names(const Account& asking) {
    std::vector<std::string> names;
    for (const auto& m : get(base + "/members", asking.token).value()) names.push_back(m["username"]);
    return names;
  }

  Account alice, bob, carol, dave;
  common::Uuid id;
  std::string base;
};

TEST_F(Conversations, MembersAreListedWithRolesToMembersOnly) {
  const json members = get(base + "/members", bob.token).value();
  ASSERT_EQ(members.size(), 3u);
  // The creator becomes the owner and is listed first. The other two start as plain members.
  EXPECT_EQ(members[0], (json{{"user_id", str(alice.id)}, {"username", "alice"}, {"role", "owner"}, {"display_name", nullptr}}));
  EXPECT_EQ(members[1]["role"], "member");
  EXPECT_EQ(get(base + "/members", dave.token).code(), "not_member");
  // A conversation that does not exist gives 404, whereas dave, outside one that does, is told
  // not_member.
  EXPECT_EQ(get("/v1/conversations/" + str(common::Uuid::random_v4()) + "/members", alice.token).status, 404);

  EXPECT_EQ(get("/v1/conversations/mine", carol.token).value(), json::array({str(id)}));
  EXPECT_EQ(get("/v1/conversations/mine", dave.token).value(), json::array());
  EXPECT_EQ(get(base + "/my_role", alice.token).value(), (json{{"role", "owner"}}));
  // Asking for one's own role is open to outsiders: the answer is null, not a refusal. A member
  // who asks about an outsider gets null as well.
  EXPECT_EQ(get(base + "/my_role", dave.token).value(), (json{{"role", nullptr}}));
  EXPECT_EQ(get(base + "/members/" + str(carol.id) + "/role", bob.token).value(), (json{{"role", "member"}}));
  EXPECT_EQ(get(base + "/members/" + str(dave.id) + "/role", bob.token).value(), (json{{"role", nullptr}}));

  // An existing id, or a member who does not exist, refuses the creation.
  const json again = {{"conversation_id", str(id)}, {"member_usernames", json::array()}, {"voice_encrypted", true}};
  // Dave is not in the conversation, but its id is taken all the same.
  EXPECT_EQ(post("/v1/conversations", again, dave.token).code(), "already_exists");
  const json unknown = {{"conversation_id", str(common::Uuid::random_v4())}, {"member_usernames", {"nobody"}},
                        {"voice_encrypted", true}};
  EXPECT_EQ(post("/v1/conversations", unknown, dave.token).code(), "user_not_found");
}

TEST_F(Conversations, RolesDecideWhoAddsAndRemoves) {
  EXPECT_EQ(post(base + "/members", {{"username", "dave"}}, bob.token).code(), "forbidden");
  EXPECT_EQ(patch(base + "/members/" + str(bob.id) + "/role", {{"role", "moderator"}}, carol.token).code(), "forbidden");
  // Bob's calls further down depend on this promotion; adding dave was refused to him as a plain
  // member just above.
  ASSERT_EQ(patch(base + "/members/" + str(bob.id) + "/role", {{"role", "moderator"}}, alice.token).status, 204);
  // The owner's role is fixed, even for the owner, and the next line shows that "owner" is not a
  // role one can hand out.
  EXPECT_EQ(patch(base + "/members/" + str(alice.id) + "/role", {{"role", "member"}}, alice.token).code(), "forbidden");
  EXPECT_EQ(patch(base + "/members/" + str(carol.id) + "/role", {{"role", "owner"}}, alice.token).status, 400);

  EXPECT_EQ(post(base + "/members", {{"username", "dave"}}, bob.token).status, 204);
  // Dave comes last, having joined last.
  EXPECT_EQ(member_names(alice), (std::vector<std::string>{"alice", "bob", "carol", "dave"}));
  // A moderator removes members, not the owner; a member removes nobody but themself.
  EXPECT_EQ(del(base + "/members/" + str(alice.id), bob.token).code(), "forbidden");
  EXPECT_EQ(del(base + "/members/" + str(dave.id), carol.token).code(), "forbidden");
  EXPECT_EQ(del(base + "/members/" + str(dave.id), bob.token).status, 204);
  EXPECT_EQ(del(base + "/members/" + str(carol.id), carol.token).status, 204);
  // An owner who tries to leave gets a code of its own, different from the "forbidden" bob got for
  // trying to remove her.
  EXPECT_EQ(del(base + "/members/" + str(alice.id), alice.token).code(), "owner_cannot_leave");
  // The owner removes a moderator.
  EXPECT_EQ(del(base + "/members/" + str(bob.id), alice.token).status, 204);
  // Dave, carol and bob were removed one after the other, so only the owner remains.
  EXPECT_EQ(member_names(alice), (std::vector<std::string>{"alice"}));
}

TEST_F(Conversations, InvitesCollectJoinRequestsForModerators) {
  EXPECT_EQ(post(base + "/invites", {{"expires_at", nullptr}, {"max_uses", nullptr}}, bob.token).code(), "forbidden");
  // A single use, so that the requests below show what spends it.
  const Got invite = post(base + "/invites", {{"expires_at", nullptr}, {"max_uses", 1}}, alice.token);
  ASSERT_EQ(invite.status, 200);
  const std::string request = "/v1/conversations/invites/" + invite.value()["invite_id"].get<std::string>() + "/request";
  // This must not spend the only use, or dave's first request two lines below would fail.
  EXPECT_EQ(post(request, json::object(), bob.token).status, 204);  // a member: nothing to ask for
  Account erin = sign_up("erin");
  EXPECT_EQ(post(request, json::object(), dave.token).status, 204);
  // The invite is used up by now, but dave's request is already waiting, so repeating it is
  // accepted and adds nothing to the list.
  EXPECT_EQ(post(request, json::object(), dave.token).status, 204);  // still the one request
  EXPECT_EQ(post(request, json::object(), erin.token).code(), "invite_invalid");  // used up

  const Got listed = get(base + "/join_requests", alice.token);
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0]["username"], "dave");
  EXPECT_EQ(get(base + "/join_requests", bob.token).code(), "forbidden");
  // Join requests have numeric ids, unlike the string ids of invites.
  const std::int64_t number = listed.value()[0]["id"];
  EXPECT_EQ(del(base + "/join_requests/" + std::to_string(number), carol.token).code(), "forbidden");
  EXPECT_EQ(del(base + "/join_requests/" + std::to_string(number), alice.token).status, 204);
  // The request is gone after the first deletion, so the second finds nothing.
  EXPECT_EQ(del(base + "/join_requests/" + std::to_string(number), alice.token).status, 404);
  EXPECT_EQ(get(base + "/join_requests", alice.token).value(), json::array());

  // An expiry in the past is accepted when the invite is made; the refusal comes when erin uses
  // it. A time that cannot be read, or a limit of 0 uses, is refused at creation.
  const Got expired = post(base + "/invites", {{"expires_at", "2001-01-01T00:00:00Z"}, {"max_uses", nullptr}}, alice.token);
  EXPECT_EQ(post("/v1/conversations/invites/" + expired.value()["invite_id"].get<std::string>() + "/request", json::object(),
                 erin.token).code(), "invite_invalid");
  EXPECT_EQ(post(base + "/invites", {{"expires_at", "next week"}, {"max_uses", nullptr}}, alice.token).status, 400);
  EXPECT_EQ(post(base + "/invites", {{"expires_at", nullptr}, {"max_uses", 0}}, alice.token).status, 400);
  // An unknown invite gives the same code as an expired or used-up one, so the answer does not say
  // which it was.
  EXPECT_EQ(post("/v1/conversations/invites/" + str(common::Uuid::random_v4()) + "/request", json::object(), erin.token)
                .code(), "invite_invalid");
}

TEST_F(Conversations, AddingARequesterSettlesTheRequest) {
  const Got invite = post(base + "/invites", {{"expires_at", nullptr}, {"max_uses", nullptr}}, alice.token);
  ASSERT_EQ(post("/v1/conversations/invites/" + invite.value()["invite_id"].get<std::string>() + "/request",
                 json::object(), dave.token).status, 204);
  // Alice adds dave directly instead of answering his request, which must then leave the list by
  // itself.
  ASSERT_EQ(post(base + "/members", {{"username", "dave"}}, alice.token).status, 204);
  EXPECT_EQ(get(base + "/join_requests", alice.token).value(), json::array());
}

TEST_F(Conversations, OnlyTheOwnerAndModeratorsMayMentionEveryone) {
  ASSERT_EQ(patch(base + "/members/" + str(bob.id) + "/role", {{"role", "moderator"}}, alice.token).status, 204);
  // "allowed" is about the sender named in the query, "my_role" about the one who asks: alice as
  // owner may mention everyone, while carol, who asks, is a member.
  EXPECT_EQ(get(base + "/mass_mention?sender=" + str(alice.id), carol.token).value(),
            (json{{"allowed", true}, {"my_role", "member"}}));
  EXPECT_EQ(get(base + "/mass_mention?sender=" + str(bob.id), carol.token).value()["allowed"], true);
  // The roles are swapped round here: bob asks as a moderator, but carol as the sender is a plain
  // member, so the answer is false.
  EXPECT_EQ(get(base + "/mass_mention?sender=" + str(carol.id), bob.token).value(),
            (json{{"allowed", false}, {"my_role", "moderator"}}));
  // An outsider as the sender simply gives false, while an outsider who asks, as in the last line,
  // is refused.
  EXPECT_EQ(get(base + "/mass_mention?sender=" + str(dave.id), bob.token).value()["allowed"], false);
  EXPECT_EQ(get(base + "/mass_mention?sender=nonsense", bob.token).status, 400);
  EXPECT_EQ(get(base + "/mass_mention?sender=" + str(alice.id), dave.token).code(), "not_member");
}

}  // namespace
}  // namespace tirna::testnode
