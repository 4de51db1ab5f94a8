// Sign-in: the node's description, the OPRF step, registration, identity keys and their changes,
// the challenge and the login, none of which needs a bearer token; and the change of an account's
// identity key.

#include <sodium.h>

#include "auth.hpp"
#include "codec.hpp"
#include "fields.hpp"
#include "node.hpp"
#include "routes.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/statement.hpp"
#include "tirna/common/username.hpp"
#include "tirna/platform/oprf/oprf.hpp"

namespace tirna::testnode {

namespace {

// Both challenge and login count a challenge as expired from the very moment its lifetime ends.
constexpr auto kChallengeLifetime = std::chrono::minutes(5);

// The server_name given here is the one that goes into the addresses signed in device certs and
// key changes, so a client that signs over another name fails those checks.
Answer info(Call& call) {
  const auto& options = call.node.options;
  return json_answer({{"server_name", options.server_name},
                      {"name", "Test node"},
                      {"version", "0.0.0"},
                      {"min_client_version", options.min_client_version},
                      {"install_url", "https://example.invalid/install"},
                      {"registration", options.registration},
                      {"voice_encrypted_default", true}});
}

// The node applies its OPRF key to the blinded value and never sees what was blinded. The username
// must be present but does not enter the result, and no account is looked up.
Answer evaluate_oprf(Call& call) {
  const auto& body = call.json();
  fields::text(body, "username");
  const auto blinded = fields::base64(body, "blinded");
  auto evaluated = platform::oprf::blind_evaluate(call.node.options.oprf_key, blinded);
  // Reached by a value that is proper base64 but that blind_evaluate does not accept.
  if (!evaluated) refuse(400, "bad_request", {{"detail", "blinded"}});
  return json_answer({{"evaluated", to_base64(*evaluated)}});
}

// Creates the account from a name and a public key; no signature is asked for here, the key is
// first put to the test at login.
Answer register_account(Call& call) {
  const auto& body = call.json();
  const auto key = fields::base64(body, "identity_pubkey", crypto_sign_PUBLICKEYBYTES);
  const auto invite = fields::optional_text(body, "invite");
  const std::string username = fields::text(body, "username");
  State& state = call.node.state;
  const std::string& mode = call.node.options.registration;
  // Only "closed" and "invite" are singled out; with any other mode a valid, free name is enough.
  if (mode == "closed") refuse(403, "registration_closed");
  if (auto valid = common::validate_username(username); !valid) {
    refuse(400, std::string(common::username_error_code(valid.error())));
  }
  if (state.usernames.contains(username)) refuse(400, "username_taken");
  if (state.freed_usernames.contains(username)) refuse(409, "username_reserved");
  // The invite is used up by the very erase that checks it, so this step comes after the name
  // checks: a caller whose name is taken can try another with the same invite.
  if (mode == "invite") {
    if (!invite) refuse(403, "registration_invite_required");
    if (!state.registration_invites.erase(*invite)) refuse(403, "invite_invalid");
  }
  User user{.id = common::Uuid::random_v4(), .username = username, .identity_key = key};
  state.usernames.emplace(username, user.id);
  // Copied before the user is moved into the map. An account needs both entries, name to id in
  // usernames and id to user in users.
  const Uuid id = user.id;
  state.users.emplace(id, std::move(user));
  return json_answer({{"user_id", id.to_string()}}, 201);
}

// Gives the current key only; a client that remembers an earlier one can follow key_changes to
// reach it.
Answer identity_pubkey(Call& call) {
  const auto name = call.query("username");
  if (!name) refuse(400, "bad_request", {{"detail", "username"}});
  User* user = call.node.state.find_user(*name);
  if (!user) refuse(404, "not_found");
  return json_answer({{"identity_pubkey", to_base64(user->identity_key)}});
}

// An unknown name is an ordinary answer here, false, where identity_pubkey refuses with 404.
Answer identity_exists(Call& call) {
  const auto name = call.query("username");
  if (!name) refuse(400, "bad_request", {{"detail", "username"}});
  return json_answer({{"exists", call.node.state.find_user(*name) != nullptr}});
}

// Hands out a random nonce tied to the user, which login expects back signed by the identity key.
// Several challenges may be open for one user at once.
Answer challenge(Call& call) {
  State& state = call.node.state;
  User* user = state.find_user(fields::text(call.json(), "username"));
  if (!user) refuse(404, "not_found");
  const auto now = Clock::now();
  // Expired entries are cleared out when a new challenge is made. One can still lapse before the
  // next sweep, so login checks the time itself.
  std::erase_if(state.challenges, [&](const auto& entry) { return entry.second.expires <= now; });
  common::Bytes nonce(32);
  randombytes_buf(nonce.data(), nonce.size());
  const Uuid id = common::Uuid::random_v4();
  state.challenges.emplace(id, Challenge{user->id, nonce, now + kChallengeLifetime});
  return json_answer({{"challenge_id", id.to_string()}, {"nonce", to_base64(nonce)}});
}

// Exchanges a signed nonce for a token. The challenge is spent before the signature is checked, so
// each retry needs a new one from challenge.
Answer login(Call& call) {
  const auto& body = call.json();
  const Uuid id = fields::uuid(body, "challenge_id");
  const auto signature = fields::base64(body, "signature", crypto_sign_BYTES);
  State& state = call.node.state;
  const auto found = state.challenges.find(id);
  if (found == state.challenges.end() || found->second.expires <= Clock::now()) refuse(401, "challenge_invalid");
  // A copy, because the erase below destroys the entry that found points to.
  const Challenge challenge = found->second;
  state.challenges.erase(found);  // one answer per challenge, right or wrong
  User* user = state.find_user(challenge.user);
  if (!user) refuse(401, "challenge_invalid");
  if (!signature_valid(user->identity_key, challenge.nonce, signature)) {
    // A signature by an earlier key of the account gets its own code, so a client still holding
    // that key learns that it was replaced and not that it signed wrongly.
    for (const auto& former : user->former_keys) {
      if (signature_valid(former, challenge.nonce, signature)) refuse(403, "account_key_changed");
    }
    refuse(401, "bad_signature");
  }
  // Checked after the signature, so only someone who holds the key learns that the account is
  // disabled.
  if (user->disabled_at) refuse(403, "account_disabled");
  return json_answer({{"token", issue_token(state, user->id)}, {"user_id", user->id.to_string()}});
}

// The account proves its new key with the key-change statement signed by the old key and by the
// new one, and re-certifies the calling device with the new key. The old key's tokens end; the
// caller gets a new one.
Answer change_key(Call& call) {
  User& user = call.user();
  const auto& body = call.json();
  const auto new_key = fields::base64(body, "new_identity_pubkey", crypto_sign_PUBLICKEYBYTES);
  const auto old_signature = fields::base64(body, "old_signature", crypto_sign_BYTES);
  const auto new_signature = fields::base64(body, "new_signature", crypto_sign_BYTES);
  const Uuid device_id = fields::uuid(body, "device_id");
  const auto cert = fields::base64(body, "device_cert", crypto_sign_BYTES);
  State& state = call.node.state;
  // Without this, a call could record a change that changes nothing and put the current key among
  // the former ones.
  if (new_key == user.identity_key) refuse(400, "same_key");
  const std::string address = common::user_address_text(user.username, call.node.options.server_name);
  const auto statement = common::key_change_statement(common::as_bytes(address), new_key);
  // Both keys sign the same statement: the old one approves the change, the new one shows that the
  // caller holds its private half.
  if (!signature_valid(user.identity_key, statement, old_signature) ||
      !signature_valid(new_key, statement, new_signature)) {
    refuse(403, "bad_signature");
  }
  const auto device = state.devices.find(device_id);
  if (device == state.devices.end() || device->second.user != user.id) refuse(404, "device_not_found");
  if (device->second.revoked) refuse(403, "device_revoked");
  // Built from the stored signature key: the device keeps that key, and with it its key packages,
  // and only its cert is renewed.
  const auto device_statement = common::device_cert_statement(common::as_bytes(address), device->second.signature_key);
  if (!signature_valid(new_key, device_statement, cert)) refuse(400, "bad_cert");

  // All checks are done, so the changes from here on happen together. The old key must be saved
  // before the next line overwrites it.
  user.former_keys.push_back(user.identity_key);
  user.identity_key = new_key;
  user.key_changes.push_back({new_key, old_signature, new_signature});
  device->second.cert = cert;
  device->second.certified_by = new_key;
  // This must run before issue_token below, or the caller's new token would be marked expired with
  // the rest.
  for (auto& [text, token] : state.tokens) {
    if (token.user == user.id) token.expired = true;
  }
  return json_answer({{"token", issue_token(state, user.id)}});
}

Answer key_changes(Call& call) {
  const auto name = call.query("username");
  if (!name) refuse(400, "bad_request", {{"detail", "username"}});
  const User* user = call.node.state.find_user(*name);
  if (!user) refuse(404, "not_found");
  auto changes = nlohmann::json::array();
  // Oldest change first, so a client can walk the chain: knowing key A, it checks the change to B
  // with A, then the change to C with B.
  for (const KeyChange& change : user->key_changes) {
    changes.push_back({{"new_identity_pubkey", to_base64(change.new_key)},
                       {"old_signature", to_base64(change.old_signature)},
                       {"new_signature", to_base64(change.new_signature)}});
  }
  return json_answer({{"key_changes", std::move(changes)}});
}

// Every other method under "/v1/admin" shows what reached the node.
Answer echo_admin(Call& call) {
  // With exceptions turned off, malformed text gives a discarded value; the next line turns that,
  // like an empty body, into null.
  auto body = nlohmann::json::parse(call.raw_body(), nullptr, false);
  if (call.raw_body().empty() || body.is_discarded()) body = nullptr;
  return json_answer(
      {{"method", call.request.method_string()}, {"path", call.request.target()}, {"body", body}});
}

}  // namespace

// Of these handlers only change_key calls call.user(). The others must work for a caller who has
// no token yet.
void add_identity_routes(Router& router) {
  router.add("GET", "/v1/info", info);
  router.add("POST", "/v1/identity/oprf", evaluate_oprf);
  router.add("POST", "/v1/identity/register", register_account);
  router.add("GET", "/v1/identity/pubkey", identity_pubkey);
  router.add("GET", "/v1/identity/exists", identity_exists);
  router.add("POST", "/v1/identity/challenge", challenge);
  router.add("POST", "/v1/identity/login", login);
  router.add("POST", "/v1/identity/change_key", change_key);
  router.add("GET", "/v1/identity/key_changes", key_changes);
  router.add_fallback("/v1/admin", echo_admin);
}

}  // namespace tirna::testnode
