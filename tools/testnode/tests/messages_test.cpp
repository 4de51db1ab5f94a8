// What travels in a conversation: messages, the epoch check of commits, welcomes, group info,
// per-conversation settings, and the event socket's notifications.

#include "node_test_support.hpp"

namespace tirna::testnode {
namespace {

using namespace testing;

// Exercises what members of a conversation exchange through the node, with alice and bob inside it
// and carol outside as the refused caller. Posts get ascending numbers, commits and group info are
// checked against an epoch the node keeps per conversation, and welcomes wait per device until
// acknowledged. The epoch is unknown at first and is set by the first commit or group info, so the
// order of calls decides which later ones are stale. The last tests open event sockets and check
// who is told about a post.
class Messages : public NodeTest {
 protected:
  void SetUp() override {
    alice = sign_up("alice");
    bob = sign_up("bob");
    carol = sign_up("carol");
    // Carol is left out on purpose: the tests use her token to provoke not_member.
    id = conversation(alice, {&bob});
    base = "/v1/conversations/" + str(id);
  }
  // The epoch names the state the commit was built on, not the one it leads to.
  Got commit(std::uint64_t epoch, const Account& by) { return post_message(id, by, {{"commit_epoch", epoch}, {"push", false}}); }

  Account alice, bob, carol;
  common::Uuid id;
  std::string base;
};

TEST_F(Messages, AreNumberedPerConversationAndFetchedSinceAnId) {
  const auto other = conversation(bob);
  // Odd numbers come from alice and even ones from bob, so message 2 below must name bob as its
  // sender.
  for (int expected = 1; expected <= 3; ++expected) EXPECT_EQ(post_message(id, expected % 2 ? alice : bob).value()["id"], expected);
  EXPECT_EQ(post_message(other, bob).value()["id"], 1);

  // The bound is exclusive: since=1 returns 2 and 3, and since=3 returns nothing. A negative bound
  // acts like 0, but one that is not a number is refused.
  const json after_one = get(base + "/messages?since=1", bob.token).value();
  ASSERT_EQ(after_one.size(), 2u);
  EXPECT_EQ(after_one[0]["id"], 2);
  EXPECT_EQ(after_one[0]["sender_user_id"], str(bob.id));
  EXPECT_EQ(after_one[1]["id"], 3);
  EXPECT_EQ(unb64(after_one[1]["ciphertext"]), bytes_of("sealed"));
  EXPECT_TRUE(after_one[1]["created_at"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(get(base + "/messages?since=0", bob.token).value().size(), 3u);
  EXPECT_EQ(get(base + "/messages?since=-5", bob.token).value().size(), 3u);
  EXPECT_EQ(get(base + "/messages?since=3", bob.token).value(), json::array());
  EXPECT_EQ(get(base + "/messages?since=x", bob.token).status, 400);

  EXPECT_EQ(post_message(id, carol).code(), "not_member");
  EXPECT_EQ(get(base + "/messages?since=0", carol.token).code(), "not_member");
  EXPECT_EQ(post(base + "/messages", {{"ciphertext", "not base64!"}}, alice.token).status, 400);
}

TEST_F(Messages, ACommitMustBeBuiltOnTheCurrentEpochAndMovesItOn) {
  EXPECT_EQ(commit(5, alice).status, 200);  // the first commit tells the node the epoch
  // Alice's commit on 5 moved the epoch to 6, so bob's commit on the same 5 comes too late.
  const Got stale = commit(5, bob);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.code(), "stale_epoch");
  // Being ahead is refused with the same code: the epoch must equal the current one, which is 6
  // here.
  EXPECT_EQ(commit(7, bob).code(), "stale_epoch");
  EXPECT_EQ(post_message(id, bob).status, 200);  // application messages carry no epoch
  // Accepted on 6, which moves the epoch to 7. Bob's message in between did not change it.
  EXPECT_EQ(commit(6, bob).status, 200);

  // Group info goes with the current epoch only.
  const json info = {{"epoch", 6}, {"group_info", b64(bytes_of("group info"))}};
  // The commit on 6 has already been applied, so group info for 6 describes a state that is past.
  // It is not stored, as the 404 shows.
  EXPECT_EQ(put(base + "/group_info", info, bob.token).code(), "stale_epoch");
  EXPECT_EQ(get(base + "/group_info", bob.token).status, 404);
  EXPECT_EQ(put(base + "/group_info", {{"epoch", 7}, {"group_info", b64(bytes_of("group info"))}}, bob.token).status, 204);
  // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
  // inside the braces.
  EXPECT_EQ(get(base + "/group_info", alice.token).value(), (json{{"epoch", 7}, {"group_info", b64(bytes_of("group info"))}}));
  EXPECT_EQ(get(base + "/group_info", carol.token).code(), "not_member");
  EXPECT_EQ(commit(7, alice).status, 200);
  // An epoch below zero is a malformed request, 400, and not a stale one.
  EXPECT_EQ(post_message(id, alice, {{"commit_epoch", -1}}).status, 400);
}

TEST_F(Messages, TheFirstGroupInfoSetsTheEpoch) {
  ASSERT_EQ(put(base + "/group_info", {{"epoch", 1}, {"group_info", b64(bytes_of("gi"))}}, alice.token).status, 204);
  // On a conversation without a known epoch any first commit would set it; the group info has
  // fixed it at 1, so 0 is refused.
  EXPECT_EQ(commit(0, bob).code(), "stale_epoch");
  EXPECT_EQ(commit(1, bob).status, 200);
}

TEST_F(Messages, WelcomesWaitForTheirDeviceUntilAcknowledged) {
  const auto second = common::Uuid::random_v4();
  ASSERT_EQ(post("/v1/devices", device_body(bob, second, Keys{}), bob.token).status, 204);
  const json welcome = {{"ratchet_tree_bytes", b64(bytes_of("tree"))}, {"recipient_device_id", str(bob.device)},
                        {"recipient_username", "bob"}, {"welcome_bytes", b64(bytes_of("welcome"))}};
  ASSERT_EQ(post(base + "/welcome", welcome, alice.token).status, 204);
  // The device is bob's but the name is carol's; the two must belong together.
  json foreign = welcome;
  foreign["recipient_username"] = "carol";
  EXPECT_EQ(post(base + "/welcome", foreign, alice.token).status, 404);
  EXPECT_EQ(post(base + "/welcome", welcome, carol.token).code(), "not_member");

  const json pending = get("/v1/conversations/pending_welcomes?device_id=" + str(bob.device), bob.token).value();
  // One entry: neither the mismatched welcome nor carol's was queued.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["conversation_id"], str(id));
  EXPECT_EQ(unb64(pending[0]["welcome_bytes"]), bytes_of("welcome"));
  EXPECT_EQ(unb64(pending[0]["ratchet_tree_bytes"]), bytes_of("tree"));
  // A welcome belongs to one device, so bob's other device does not see it.
  EXPECT_EQ(get("/v1/conversations/pending_welcomes?device_id=" + str(second), bob.token).value(), json::array());
  EXPECT_EQ(get("/v1/conversations/pending_welcomes?device_id=" + str(bob.device), alice.token).status, 404);

  const std::string ack = "/v1/conversations/pending_welcomes/" + std::to_string(pending[0]["id"].get<std::int64_t>()) + "/ack";
  // Being the sender gives alice no right to acknowledge. Her try must leave the welcome in place,
  // or bob's below would find nothing.
  EXPECT_EQ(post(ack, json::object(), alice.token).status, 404);
  EXPECT_EQ(post(ack, json::object(), bob.token).status, 204);
  EXPECT_EQ(get("/v1/conversations/pending_welcomes?device_id=" + str(bob.device), bob.token).value(), json::array());
}

TEST_F(Messages, SmallSettingsOfAConversation) {
  // Encryption is on until a member turns it off, and the setting is shared: bob changes it and
  // alice reads it.
  EXPECT_EQ(get(base + "/voice_encrypted", bob.token).value(), (json{{"voiceEncrypted", true}}));
  ASSERT_EQ(put(base + "/voice_encrypted", {{"voiceEncrypted", false}}, bob.token).status, 204);
  EXPECT_EQ(get(base + "/voice_encrypted", alice.token).value(), (json{{"voiceEncrypted", false}}));
  EXPECT_EQ(get("/v1/voice_unencrypted_conversations", alice.token).value(), (json{{"conversation_ids", {str(id)}}}));

  EXPECT_EQ(get(base + "/pinned_message", bob.token).value(), (json{{"message_id", nullptr}}));
  // There is no message 1 yet, so it cannot be pinned; the post that follows creates it.
  EXPECT_EQ(put(base + "/pinned_message", {{"message_id", 1}}, bob.token).status, 404);
  post_message(id, alice);
  ASSERT_EQ(put(base + "/pinned_message", {{"message_id", 1}}, bob.token).status, 204);
  EXPECT_EQ(get(base + "/pinned_message", alice.token).value(), (json{{"message_id", 1}}));
  // The pin belongs to the conversation: alice removes what bob pinned.
  ASSERT_EQ(del(base + "/pinned_message", alice.token).status, 204);
  EXPECT_EQ(get(base + "/pinned_message", alice.token).value(), (json{{"message_id", nullptr}}));

  EXPECT_EQ(put(base + "/notifications", {{"level", "loud"}}, bob.token).status, 400);
  ASSERT_EQ(put(base + "/notifications", {{"level", "mentions"}}, bob.token).status, 204);
  const json levels = json::array({{{"conversation_id", str(id)}, {"level", "mentions"}}});
  EXPECT_EQ(get("/v1/notification_levels", bob.token).value(), levels);
  // Levels are kept per user: bob's choice does not show up for alice, who has set none.
  EXPECT_EQ(get("/v1/notification_levels", alice.token).value(), json::array());
  EXPECT_EQ(put(base + "/notifications", {{"level", "none"}}, carol.token).code(), "not_member");

  const Got token = post(base + "/media_token", json::object(), bob.token);
  EXPECT_FALSE(token.value()["token"].get<std::string>().empty());
  EXPECT_TRUE(token.value()["join_path"].get<std::string>().starts_with("/"));
}

TEST_F(Messages, TypingAndPresence) {
  ASSERT_EQ(post(base + "/typing", json::object(), bob.token).status, 204);
  EXPECT_EQ(get(base + "/typing", alice.token).value(), (json{{"user_ids", {str(bob.id)}}}));
  // A caller's own typing is left out, so bob gets an empty list while alice sees him.
  EXPECT_EQ(get(base + "/typing", bob.token).value(), (json{{"user_ids", json::array()}}));
  EXPECT_EQ(post(base + "/typing", json::object(), carol.token).code(), "not_member");

  // Bob has just sent requests, yet he is not present: presence follows open event sockets.
  EXPECT_EQ(get(base + "/presence", alice.token).value(), (json{{"user_ids", json::array()}}));
  EventListener online(node_.port(), bob.token);
  ASSERT_TRUE(node_.wait_for_sockets(1, 5s));
  EXPECT_EQ(get(base + "/presence", alice.token).value(), (json{{"user_ids", {str(bob.id)}}}));
}

TEST_F(Messages, APostIsAnnouncedOnEveryOtherMembersSocket) {
  // Signing in again adds a token and leaves the earlier one valid, so one account can hold
  // several connections with different tokens.
  const std::string second_login = sign_in("bob", bob.identity).value()["token"];
  const std::string alice_elsewhere = sign_in("alice", alice.identity).value()["token"];
  EventListener bob_one(node_.port(), bob.token);
  EventListener bob_two(node_.port(), second_login);
  EventListener alice_other(node_.port(), alice_elsewhere);
  // Opened with the token that posts below. This is how the node can leave out the posting
  // connection and still tell alice's other login.
  EventListener alice_posting(node_.port(), alice.token);
  EventListener outsider(node_.port(), carol.token);
  EventListener anonymous(node_.port(), "");
  // All six must be attached before the post, or a listener could miss the announcement, and
  // silence would prove nothing.
  ASSERT_TRUE(node_.wait_for_sockets(6, 5s));

  ASSERT_EQ(post_message(id, alice).status, 200);
  const std::string expected = json{{"conversation_id", str(id)}}.dump();
  for (EventListener* listener : {&bob_one, &bob_two, &alice_other}) EXPECT_EQ(listener->next(), expected);
  // Not to the connection that posted, not to non-members, not to sockets of no account.
  for (EventListener* listener : {&alice_posting, &outsider, &anonymous}) EXPECT_EQ(listener->next(300ms), std::nullopt);

  // A notification made on the node itself also reaches a socket without an account, and its
  // conversation need not exist.
  node_.notify("c0ffee00-0000-4000-8000-000000000001");
  EXPECT_EQ(anonymous.next(), (json{{"conversation_id", "c0ffee00-0000-4000-8000-000000000001"}}.dump()));
}

TEST_F(Messages, AnExpiredTokenIsRefusedAtTheUpgrade) {
  node_.expire_tokens("bob");
  // An empty token still opens an anonymous socket, as above; an expired one is turned away with
  // 401, so the client learns that it must sign in again.
  EventListener refused(node_.port(), bob.token);
  EXPECT_FALSE(refused.open());
  EXPECT_EQ(refused.refused_status(), 401);
}

}  // namespace
}  // namespace tirna::testnode
