// The account and how others see it: blocks, display names, do-not-disturb, avatars, deletion,
// history transfers and the TURN settings.

#include "node_test_support.hpp"

namespace tirna::testnode {
namespace {

using namespace testing;
using platform::http::Method;

// GoogleTest builds a new fixture object for each test, so alice and bob are signed up afresh and
// no test sees another's changes.
class Accounts : public NodeTest {
 protected:
  void SetUp() override {
    alice = sign_up("alice");
    bob = sign_up("bob");
  }
  Account alice, bob;
};

TEST_F(Accounts, BlocksAreKeptPerAccount) {
  ASSERT_EQ(post("/v1/blocks", {{"username", "bob"}}, alice.token).status, 204);
  // Blocking the same user twice is accepted, and the list below still holds bob once.
  ASSERT_EQ(post("/v1/blocks", {{"username", "bob"}}, alice.token).status, 204);
  EXPECT_EQ(get("/v1/blocks", alice.token).value(), (json::array({{{"user_id", str(bob.id)}, {"username", "bob"}}})));
  // A block shows only in the list of the one who made it.
  EXPECT_EQ(get("/v1/blocks", bob.token).value(), json::array());
  EXPECT_EQ(post("/v1/blocks", {{"username", "alice"}}, alice.token).code(), "cannot_block_self");
  EXPECT_EQ(post("/v1/blocks", {{"username", "nobody"}}, alice.token).status, 404);
  // Blocks are made by username but removed by user id.
  ASSERT_EQ(del("/v1/blocks/" + str(bob.id), alice.token).status, 204);
  EXPECT_EQ(get("/v1/blocks", alice.token).value(), json::array());
}

TEST_F(Accounts, DisplayNamesAreTidiedAndResolvedInBatches) {
  // The extra parentheses around the JSON are needed: EXPECT_EQ is a macro, and the preprocessor
  // would split its arguments at a comma that stands only inside braces. Commas inside a call's
  // own parentheses are protected already.
  EXPECT_EQ(get("/v1/users/" + str(alice.id) + "/display_name", bob.token).value(), (json{{"display_name", nullptr}}));
  // The outer spaces go and the three between the words become one.
  EXPECT_EQ(put("/v1/users/display_name", {{"display_name", "  Alice   Liddell "}}, alice.token).value(),
            (json{{"display_name", "Alice Liddell"}}));
  EXPECT_EQ(get("/v1/users/" + str(alice.id) + "/display_name", bob.token).value(), (json{{"display_name", "Alice Liddell"}}));
  EXPECT_EQ(put("/v1/users/display_name", {{"display_name", std::string(40, 'x')}}, alice.token).code(), "display_name_invalid");
  // The escape ends before 'n', which is no hex digit, so the name holds the control character 1
  // and is refused for it.
  EXPECT_EQ(put("/v1/users/display_name", {{"display_name", "bad\x01name"}}, alice.token).code(), "display_name_invalid");
  // Only names that are set come back: bob has none and nobody does not exist, so both are left
  // out, and alice, asked for twice, appears once.
  EXPECT_EQ(post("/v1/users/display_names", {{"usernames", {"alice", "bob", "nobody", "alice"}}}, bob.token).value(),
            (json{{"alice", "Alice Liddell"}}));
  EXPECT_EQ(get("/v1/users/" + str(common::Uuid::random_v4()) + "/display_name", bob.token).status, 404);
  // Nothing is left of a name made of spaces. That is no error but clears the display name, hence
  // null.
  EXPECT_EQ(put("/v1/users/display_name", {{"display_name", "   "}}, alice.token).value(), (json{{"display_name", nullptr}}));
}

// Null stands for "off" in both directions: it is read before anything is set, and writing it ends
// the quiet time.
TEST_F(Accounts, DoNotDisturb) {
  EXPECT_EQ(get("/v1/account/dnd", alice.token).value(), (json{{"until", nullptr}}));
  ASSERT_EQ(put("/v1/account/dnd", {{"until", "2030-01-02T03:04:05Z"}}, alice.token).status, 204);
  EXPECT_EQ(get("/v1/account/dnd", alice.token).value(), (json{{"until", "2030-01-02T03:04:05Z"}}));
  // A string that is not a timestamp is refused, while null, just below, is a valid value.
  EXPECT_EQ(put("/v1/account/dnd", {{"until", "tomorrow"}}, alice.token).status, 400);
  ASSERT_EQ(put("/v1/account/dnd", {{"until", nullptr}}, alice.token).status, 204);
  EXPECT_EQ(get("/v1/account/dnd", alice.token).value(), (json{{"until", nullptr}}));
}

TEST_F(Accounts, AvatarsOfUsersAndServers) {
  const std::string path = "/v1/avatars/users/" + str(alice.id);
  EXPECT_EQ(get(path, bob.token).status, 404);
  ASSERT_EQ(put("/v1/avatars/users", {{"image_b64", b64(bytes_of("png"))}}, alice.token).status, 204);
  EXPECT_EQ(unb64(get(path, bob.token).value()["image_b64"]), bytes_of("png"));
  // One byte over 1 MiB, that is 1,048,577 bytes, which base64 turns into 1,398,104 characters.
  // The answer has to be 413, so the request must get as far as the route's size check or an equal
  // one before it.
  const common::Bytes huge((1 << 20) + 1, 7);
  EXPECT_EQ(put("/v1/avatars/users", {{"image_b64", b64(huge)}}, alice.token).status, 413);
  ASSERT_EQ(del("/v1/avatars/users", alice.token).status, 204);
  // A deleted avatar answers just like one that was never set.
  EXPECT_EQ(get(path, bob.token).status, 404);

  // Creating the server makes alice its owner, which the checks below rely on. Bob is not added to
  // it.
  const auto server = common::Uuid::random_v4();
  ASSERT_EQ(post("/v1/servers", {{"channel_id", str(common::Uuid::random_v4())}, {"first_channel_name", nullptr},
                                 {"name", "S"}, {"server_id", str(server)}}, alice.token).status, 204);
  const std::string server_path = "/v1/avatars/servers/" + str(server);
  EXPECT_EQ(put(server_path, {{"image_b64", b64(bytes_of("logo"))}}, bob.token).code(), "not_owner");
  ASSERT_EQ(put(server_path, {{"image_b64", b64(bytes_of("logo"))}}, alice.token).status, 204);
  // Bob may not change the server's picture, but he can read it without having joined.
  EXPECT_EQ(unb64(get(server_path, bob.token).value()["image_b64"]), bytes_of("logo"));
  ASSERT_EQ(del(server_path, alice.token).status, 204);
  EXPECT_EQ(get(server_path, bob.token).status, 404);
}

TEST_F(Accounts, DeletionNeedsTheAccountsSignatureAndFreesNoName) {
  // Signs the fixed prefix followed by the account's id. Taking the key and the id separately lets
  // the test get one wrong while the other is right.
  const auto signature = [&](const Keys& keys, const common::Uuid& id) {
    return b64(keys.sign(bytes_of("tirna-account-delete-v1:" + str(id))));
  };
  // Well-formed signatures over the wrong statement, or by the wrong key, are refused.
  EXPECT_EQ(post("/v1/account/delete", {{"signature", signature(alice.identity, bob.id)}}, alice.token).code(), "bad_signature");
  EXPECT_EQ(post("/v1/account/delete", {{"signature", signature(bob.identity, alice.id)}}, alice.token).code(), "bad_signature");

  const auto server = common::Uuid::random_v4();
  ASSERT_EQ(post("/v1/servers", {{"channel_id", str(common::Uuid::random_v4())}, {"first_channel_name", nullptr},
                                 {"name", "S"}, {"server_id", str(server)}}, alice.token).status, 204);
  // Here the signature is correct, so the refusal comes from the server alice still owns. It has
  // to be deleted before the real deletion further down can succeed.
  EXPECT_EQ(post("/v1/account/delete", {{"signature", signature(alice.identity, alice.id)}}, alice.token).code(), "owns_servers");
  ASSERT_EQ(del("/v1/servers/" + str(server), alice.token).status, 204);

  // Made before the deletion, so that the member count below can show alice leaving: two members
  // before, one after.
  const auto talk = conversation(bob, {&alice});
  ASSERT_EQ(post("/v1/account/delete", {{"signature", signature(alice.identity, alice.id)}}, alice.token).status, 204);
  // The token stops working with the account, so the answer is 401.
  EXPECT_EQ(get("/v1/devices", alice.token).status, 401);
  EXPECT_EQ(get("/v1/identity/pubkey?username=alice").status, 404);
  EXPECT_EQ(get("/v1/conversations/" + str(talk) + "/members", bob.token).value().size(), 1u);
  // New keys make no difference: the name itself stays taken after the deletion.
  const Got again = register_account("alice", Keys{});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.code(), "username_reserved");
}

TEST_F(Accounts, HistoryTransfersWaitForTheirSealedHistory) {
  // The device has to be registered to alice first, since the transfer request names it. For bob
  // the same request gives 404, as the device is not his.
  const auto fresh = common::Uuid::random_v4();
  ASSERT_EQ(post("/v1/devices", device_body(alice, fresh, Keys{}), alice.token).status, 204);
  // Constant filler of 32 and 64 bytes is enough here: alice's request below is accepted with it.
  const json request = {{"device_id", str(fresh)}, {"hpke_pubkey", b64(common::Bytes(32, 1))},
                        {"signature", b64(common::Bytes(64, 2))}};
  EXPECT_EQ(post("/v1/history_transfers", request, bob.token).status, 404);
  const Got made = post("/v1/history_transfers", request, alice.token);
  ASSERT_EQ(made.status, 200);
  const std::string id = made.value()["id"];

  const json pending = get("/v1/history_transfers", alice.token).value();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["device_id"], str(fresh));
  // The name is not set in this test; it has to match the one device_body registers.
  EXPECT_EQ(pending[0]["device_name"], "test box");
  EXPECT_EQ(get("/v1/history_transfers", bob.token).value(), json::array());

  const std::string blob = "/v1/history_transfers/" + id + "/blob?device_id=" + str(fresh);
  // 202 means that the transfer exists but its history has not been uploaded yet. The same
  // transfer asked for with alice's other device gives 404.
  EXPECT_EQ(get(blob, alice.token).status, 202);
  EXPECT_EQ(get("/v1/history_transfers/" + id + "/blob?device_id=" + str(alice.device), alice.token).status, 404);
  EXPECT_EQ(send(Method::put, "/v1/history_transfers/" + id + "/blob", bytes_of("sealed"), bob.token)->status, 404);
  ASSERT_EQ(send(Method::put, "/v1/history_transfers/" + id + "/blob", bytes_of("sealed"), alice.token)->status, 204);
  // The history can be uploaded once. The download below still returns "sealed", so the refused
  // second body replaced nothing.
  EXPECT_EQ(send(Method::put, "/v1/history_transfers/" + id + "/blob", bytes_of("again"), alice.token)->status, 409);
  const Got downloaded = get(blob, alice.token);
  EXPECT_EQ(downloaded.status, 200);
  EXPECT_EQ(downloaded.body, "sealed");
  // By now the history has been both uploaded and fetched; the test does not tell which of the two
  // takes the transfer off the list.
  EXPECT_EQ(get("/v1/history_transfers", alice.token).value(), json::array());
}

TEST_F(Accounts, TurnSettingsAreAbsentUnlessConfigured) {
  EXPECT_EQ(get("/v1/voice/turn_config", alice.token).status, 404);
}

// The settings go in through the constructor because TestNode copies options.turn into its state
// when it is built; a change in SetUp would come too late.
class ConfiguredTurn : public NodeTest {
 protected:
  ConfiguredTurn()
      : NodeTest({.turn = TurnConfig{{"stun:127.0.0.1:3478"}, "turn:127.0.0.1:3478", "user", "secret"}}) {}
};

TEST_F(ConfiguredTurn, AnswersTheSettings) {
  const Account alice = sign_up("alice");
  EXPECT_EQ(get("/v1/voice/turn_config", alice.token).value(),
            (json{{"stun_urls", {"stun:127.0.0.1:3478"}}, {"turn_url", "turn:127.0.0.1:3478"}, {"username", "user"},
                  {"credential", "secret"}}));
  // The settings include a credential, so a request without a token gets 401 even though they are
  // configured.
  EXPECT_EQ(get("/v1/voice/turn_config").status, 401);
}

}  // namespace
}  // namespace tirna::testnode
