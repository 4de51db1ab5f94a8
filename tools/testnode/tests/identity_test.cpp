// Registration, identity keys, the challenge and the login with a real Ed25519 signature, and
// tokens that expire.

#include "node_test_support.hpp"

namespace tirna::testnode {
namespace {

using namespace testing;
using platform::http::Method;

// Walks an account's identity through its life on the node: registration, challenge and login,
// token expiry, a change of key, and disabling. A login signs the nonce of a challenge and yields
// the token that later requests carry, so whatever touches the key or the tokens is checked both
// with an old token and with a new sign-in. Key changes come in two forms, one made on the node
// behind the client's back and one requested by the client with signatures from both keys. Two
// further fixtures start the node with registration by invite or closed.
class Identity : public NodeTest {};

TEST_F(Identity, RegistrationRefusesNamesAsTheClientExpects) {
  Account alice = sign_up("alice");
  struct Case {
    std::string name;
    int status;
    std::string code;
  };
  // Apart from the taken name, which needs alice's sign-up above, each name breaks one rule:
  // \"al\" has 2 characters, and the last one has 33.
  for (const Case& c : std::vector<Case>{{"alice", 400, "username_taken"},
                                         {"al", 400, "username_too_short"},
                                         {"Alice", 400, "username_bad_char"},
                                         {"-alice", 400, "username_bad_edge"},
                                         {"al..ice", 400, "username_double_separator"},
                                         {std::string(33, 'a'), 400, "username_too_long"}}) {
    const Got refused = register_account(c.name, Keys{});
    EXPECT_EQ(refused.status, c.status) << c.name;
    EXPECT_EQ(refused.code(), c.code) << c.name;
  }
  // Valid base64, but it decodes to 5 bytes where an Ed25519 public key has 32. The lookup below
  // shows that no account was left behind.
  const Got bad_key = post("/v1/identity/register", {{"identity_pubkey", b64(common::as_bytes("short"))},
                                                     {"invite", nullptr}, {"username", "bob"}});
  EXPECT_EQ(bad_key.status, 400);
  EXPECT_EQ(node_.user_id("bob"), std::nullopt);
}

TEST_F(Identity, PublicKeyLookupAndExistence) {
  Account alice = sign_up("alice");
  const Got key = get("/v1/identity/pubkey?username=alice");
  ASSERT_EQ(key.status, 200);
  EXPECT_EQ(unb64(key.value()["identity_pubkey"]), common::Bytes(alice.identity.public_key.begin(), alice.identity.public_key.end()));
  EXPECT_EQ(get("/v1/identity/pubkey?username=nobody").status, 404);
  // Unlike the key lookup, which answers 404 for an unknown name, this route succeeds and says
  // false.
  EXPECT_EQ(get("/v1/identity/exists?username=alice").value()["exists"], true);
  EXPECT_EQ(get("/v1/identity/exists?username=nobody").value()["exists"], false);
}

TEST_F(Identity, LoginNeedsTheAccountsSignatureOverTheNonceOnce) {
  Account alice = sign_up("alice");
  // A well-formed signature by another key is refused.
  const Got wrong = sign_in("alice", Keys{});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.code(), "bad_signature");

  // A signature over other bytes than the nonce is refused too, and a challenge answers once.
  const Got challenge = post("/v1/identity/challenge", {{"username", "alice"}});
  const auto nonce = unb64(challenge.value()["nonce"]);
  EXPECT_EQ(nonce.size(), 32u);
  common::Bytes other = nonce;
  // One more zero byte makes 33 signed bytes. The key is the right one, so only the signed content
  // can cause the refusal.
  other.push_back(0);
  const json login_with = {{"challenge_id", challenge.value()["challenge_id"]}, {"signature", b64(alice.identity.sign(other))}};
  EXPECT_EQ(post("/v1/identity/login", login_with).code(), "bad_signature");
  const json right = {{"challenge_id", challenge.value()["challenge_id"]}, {"signature", b64(alice.identity.sign(nonce))}};
  // This signature is correct, but the failed attempt has already used up the challenge. A client
  // must ask for a new challenge after each failure.
  EXPECT_EQ(post("/v1/identity/login", right).code(), "challenge_invalid");

  const Got ok = sign_in("alice", alice.identity);
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.value()["user_id"], str(alice.id));
  EXPECT_EQ(get("/v1/devices", ok.value()["token"]).status, 200);
  EXPECT_EQ(post("/v1/identity/challenge", {{"username", "nobody"}}).status, 404);
}

TEST_F(Identity, ExpiredTokensGet401UntilTheClientSignsInAgain) {
  Account alice = sign_up("alice");
  Account bob = sign_up("bob");
  // With a name, that account's tokens expire and bob's keeps working; without one, as further
  // down, bob's expires too.
  node_.expire_tokens("alice");
  const Got expired = get("/v1/devices", alice.token);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.code(), "token_expired");
  EXPECT_EQ(get("/v1/devices", bob.token).status, 200);
  // A token the node never issued gets another code than an expired one, so a client can tell
  // which of the two it holds.
  EXPECT_EQ(get("/v1/devices", "made-up").code(), "unauthorized");
  EXPECT_EQ(get("/v1/devices").code(), "unauthorized");

  const Got again = sign_in("alice", alice.identity);
  EXPECT_EQ(get("/v1/devices", again.value()["token"]).status, 200);
  node_.expire_tokens();
  EXPECT_EQ(get("/v1/devices", bob.token).status, 401);
}

TEST_F(Identity, AKeyChangedElsewhereIsReportedAtTheNextSignIn) {
  Account alice = sign_up("alice");
  Keys replacement;
  node_.replace_identity_key("alice", replacement.public_key);
  // Replacing the key also ends the tokens issued under the old one.
  EXPECT_EQ(get("/v1/devices", alice.token).status, 401);
  const Got old_key = sign_in("alice", alice.identity);
  // A stranger's key gets 401 bad_signature at login; the account's former key gets 403 and its
  // own code, so the client learns that the key was changed.
  EXPECT_EQ(old_key.status, 403);
  EXPECT_EQ(old_key.code(), "account_key_changed");
  const Got new_key = sign_in("alice", replacement);
  ASSERT_EQ(new_key.status, 200);
  // The device certified by the old key waits for a sign-in with the new one.
  EXPECT_EQ(get("/v1/devices", new_key.value()["token"]).value()[0]["stale"], true);
}

// The change request of `account` to `fresh`, signed and certified as a client makes it.
json key_change_body(const Account& account, const Keys& fresh) {
  const std::string address = common::user_address_text(account.name, "testnode");
  // Both keys sign this same statement: the old one agrees to the change, and the new one proves
  // that its holder has the private half.
  const auto statement = common::key_change_statement(common::as_bytes(address), fresh.public_key);
  // The device keeps its key and gets a new certificate over it, signed by the new identity key.
  const auto device = common::device_cert_statement(common::as_bytes(address), account.device_keys.public_key);
  return {{"new_identity_pubkey", b64(fresh.public_key)},
          {"old_signature", b64(account.identity.sign(statement))},
          {"new_signature", b64(fresh.sign(statement))},
          {"device_id", str(account.device)},
          {"device_cert", b64(fresh.sign(device))}};
}

TEST_F(Identity, AKeyChangeNeedsBothSignaturesAndTheDeviceCertifiedByTheNewKey) {
  Account alice = sign_up("alice");
  Account bob = sign_up("bob");
  Keys fresh;
  const json right = key_change_body(alice, fresh);
  const Keys stranger;
  struct Case {
    std::string member;
    json value;
    int status;
    std::string code;
  };
  // Each case changes one member of a valid request. The first two put the other key's signature
  // in place; the stranger's key no longer fits the statement that was signed; bob's device exists
  // but is not alice's; the last certificate covers other text.
  for (const Case& c : std::vector<Case>{
           {"old_signature", right["new_signature"], 403, "bad_signature"},
           {"new_signature", right["old_signature"], 403, "bad_signature"},
           {"new_identity_pubkey", b64(stranger.public_key), 403, "bad_signature"},
           {"device_id", str(bob.device), 404, "device_not_found"},
           {"device_cert", b64(alice.identity.sign(common::as_bytes("not the device statement"))), 400, "bad_cert"},
       }) {
    json body = right;
    body[c.member] = c.value;
    const Got refused = post("/v1/identity/change_key", body, alice.token);
    EXPECT_EQ(refused.status, c.status) << c.member;
    EXPECT_EQ(refused.code(), c.code) << c.member;
  }
  // The valid body without a token is refused too, and the empty list below shows that none of the
  // refusals was recorded.
  EXPECT_EQ(post("/v1/identity/change_key", right).status, 401);
  const Got none = get("/v1/identity/key_changes?username=alice");
  ASSERT_EQ(none.status, 200);
  EXPECT_EQ(none.value()["key_changes"], json::array());

  const Got changed = post("/v1/identity/change_key", right, alice.token);
  ASSERT_EQ(changed.status, 200) << changed.body;
  // The change ends the token it was sent with, so everything after it has to use the token from
  // its answer.
  EXPECT_EQ(get("/v1/devices", alice.token).code(), "token_expired");
  const std::string token = changed.value()["token"];
  const Got devices = get("/v1/devices", token);
  ASSERT_EQ(devices.status, 200);
  // Not stale, because the request brought a certificate by the new key. After
  // replace_identity_key, which brings none, the device is stale.
  EXPECT_EQ(devices.value()[0]["stale"], false);
  EXPECT_EQ(get("/v1/identity/pubkey?username=alice").value()["identity_pubkey"], b64(fresh.public_key));
  EXPECT_EQ(sign_in("alice", alice.identity).code(), "account_key_changed");
  EXPECT_EQ(sign_in("alice", fresh).status, 200);
  // Sent again, the change names the key the account already holds.
  EXPECT_EQ(post("/v1/identity/change_key", right, token).code(), "same_key");

  const Got listed = get("/v1/identity/key_changes?username=alice");
  // One change, listed with the new key and both signatures just as they were sent. The same_key
  // repeat above must not add a second entry.
  const json expected = json::array(
      {{{"new_identity_pubkey", right["new_identity_pubkey"]}, {"old_signature", right["old_signature"]},
        {"new_signature", right["new_signature"]}}});
  EXPECT_EQ(listed.value()["key_changes"], expected);
  EXPECT_EQ(get("/v1/identity/key_changes?username=nobody").status, 404);
}

TEST_F(Identity, DisabledAccountsAreRefused) {
  Account alice = sign_up("alice");
  node_.disable_account("alice");
  // Disabling stops the token already issued as well as a new sign-in with the right key.
  EXPECT_EQ(get("/v1/devices", alice.token).code(), "account_disabled");
  EXPECT_EQ(sign_in("alice", alice.identity).code(), "account_disabled");
}

TEST_F(Identity, AnOutdatedClientIsToldTheVersionItNeeds) {
  platform::http::Headers old;
  old.set("x-tirna-version", "0.0.9");
  const Got refused = call(Method::get, "/v1/identity/exists?username=a", std::nullopt, {}, old);
  EXPECT_EQ(refused.status, 426);
  EXPECT_EQ(refused.value()["min_version"], "0.1.0");
  // The info route still answers an outdated client, although 0.0.9 is below the required 0.1.0.
  EXPECT_EQ(call(Method::get, "/v1/info", std::nullopt, {}, old).status, 200);
  platform::http::Headers current;
  current.set("x-tirna-version", "0.7.16");
  // 0.7.16 is above 0.1.0, so the same request that got 426 now passes.
  EXPECT_EQ(call(Method::get, "/v1/identity/exists?username=a", std::nullopt, {}, current).status, 200);
}

TEST_F(Identity, OprfEvaluatesWithTheNodesKey) {
  // A random scalar times the base point gives a valid ristretto255 element, which stands for a
  // client's blinded input.
  common::Bytes scalar(crypto_core_ristretto255_SCALARBYTES);
  crypto_core_ristretto255_scalar_random(scalar.data());
  common::Bytes point(crypto_core_ristretto255_BYTES);
  ASSERT_EQ(crypto_scalarmult_ristretto255_base(point.data(), scalar.data()), 0);
  const Got evaluated = post("/v1/identity/oprf", {{"username", "alice"}, {"blinded", b64(point)}});
  ASSERT_EQ(evaluated.status, 200);
  // The node's key is not known here, so the test can check the length of the result but not its
  // value.
  EXPECT_EQ(unb64(evaluated.value()["evaluated"]).size(), crypto_core_ristretto255_BYTES);
  EXPECT_EQ(post("/v1/identity/oprf", {{"username", "alice"}, {"blinded", "!!"}}).status, 400);
}

class InviteOnlyRegistration : public NodeTest {
 protected:
  // The mode is handed to the base constructor, so the node has it before a test sends its first
  // request.
  InviteOnlyRegistration() : NodeTest({.registration = "invite"}) {}
};

TEST_F(InviteOnlyRegistration, NeedsAnUnusedInvite) {
  EXPECT_EQ(register_account("alice", Keys{}).code(), "registration_invite_required");
  EXPECT_EQ(register_account("alice", Keys{}, "made-up").code(), "invite_invalid");
  const std::string invite = node_.create_registration_invite();
  EXPECT_EQ(register_account("alice", Keys{}, invite).status, 201);
  // The invite is genuine but alice's registration has spent it, so it gets the same code as an
  // invented one.
  EXPECT_EQ(register_account("bob", Keys{}, invite).code(), "invite_invalid");
  EXPECT_EQ(get("/v1/info").value()["registration"], "invite");
}

class ClosedRegistration : public NodeTest {
 protected:
  ClosedRegistration() : NodeTest({.registration = "closed"}) {}
};

// The name and key would be fine on an open node; the mode alone refuses them.
TEST_F(ClosedRegistration, RefusesEveryone) {
  const Got refused = register_account("alice", Keys{});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.code(), "registration_closed");
}

}  // namespace
}  // namespace tirna::testnode
