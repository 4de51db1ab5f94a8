/*
 * Handles identity and sign-in: node info, public keys, key changes and the two-step login. To log
 * in, a caller gets a challenge for a username, signs it elsewhere and sends the signature back
 * with the challenge id to receive a login token. Apart from the key change, these calls carry no
 * token, as they must work before one exists. Binary values are base64 in the JSON and raw bytes
 * towards the caller.
 */
#include "tirna/core/requests/sign_in.hpp"

#include "frame.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/base64.hpp"

namespace tirna::core {

using namespace request_frame;

Task<common::Result<NodeInfo>> get_node_info(const NodeApi& api) {
  return send_read(api, {.url = api.base + "/info"}, read_node_info);
}

// A 404 becomes an empty success, so an unknown username is not reported as a failure. A key that
// is present but does not decode is an error, never an empty result.
Task<common::Result<std::optional<common::Bytes>>> get_identity_pubkey(const NodeApi& api, std::string_view username) {
  Call call{.url = api.base + "/identity/pubkey" + query("username", username), .none_on = 404};
  TIRNA_CO_TRY(auto reply, co_await send_read_optional(api, std::move(call), read_identity_pubkey));
  if (!reply) co_return std::nullopt;
  TIRNA_CO_TRY(auto key, from_b64(reply->identity_pubkey));
  co_return std::move(key);
}

// Both signatures and the device certificate arrive ready-made in the body struct; this call only
// encodes and sends them. The reply is read as a token, which the caller has to pick up.
Task<common::Result<TokenResp>> post_identity_change_key(const NodeApi& api, std::string_view token,
                                                         const KeyChangeBody& body) {
  return send_read(api,
                   {.method = http::Method::post,
                    .url = api.base + "/identity/change_key",
                    .token = token,
                    .json = Json{{"new_identity_pubkey", to_b64(body.new_identity_pubkey)},
                                 {"old_signature", to_b64(body.old_signature)},
                                 {"new_signature", to_b64(body.new_signature)},
                                 {"device_id", body.device_id.to_string()},
                                 {"device_cert", to_b64(body.device_cert)}},
                    .creates = true},
                   read_token);
}

Task<common::Result<std::vector<KeyChange>>> get_identity_key_changes(const NodeApi& api, std::string_view username) {
  Call call{.url = api.base + "/identity/key_changes" + query("username", username)};
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read_key_changes));
  std::vector<KeyChange> changes;
  // Entries keep the order of the reply. If any of the three fields in any entry fails to decode,
  // the whole call fails, so a caller never works from a history with gaps.
  for (const KeyChangeRaw& raw : reply.key_changes) {
    TIRNA_CO_TRY(auto key, from_b64(raw.new_identity_pubkey));
    TIRNA_CO_TRY(auto old_signature, from_b64(raw.old_signature));
    TIRNA_CO_TRY(auto new_signature, from_b64(raw.new_signature));
    changes.push_back({std::move(key), std::move(old_signature), std::move(new_signature)});
  }
  co_return changes;
}

Task<common::Result<bool>> get_identity_exists(const NodeApi& api, std::string_view username) {
  Call call{.url = api.base + "/identity/exists" + query("username", username)};
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read_identity_exists));
  co_return reply.exists;
}

Task<common::Result<LoginChallenge>> post_identity_challenge(const NodeApi& api, std::string_view username) {
  Call call{
      .method = http::Method::post, .url = api.base + "/identity/challenge", .json = Json{{"username", username}}};
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read_login_challenge));
  TIRNA_CO_TRY(auto nonce, from_b64(reply.nonce));
  // The id is kept beside the decoded nonce because post_identity_login must send back the id that
  // belongs to the signature.
  co_return LoginChallenge{reply.challenge_id, std::move(nonce)};
}

Task<common::Result<LoginTokenResp>> post_identity_login(const NodeApi& api, const common::Uuid& challenge_id,
                                                         common::ByteView signature) {
  return send_read(api,
                   {.method = http::Method::post,
                    .url = api.base + "/identity/login",
                    .json = Json{{"challenge_id", challenge_id.to_string()}, {"signature", to_b64(signature)}}},
                   read_login_token);
}

}  // namespace tirna::core
