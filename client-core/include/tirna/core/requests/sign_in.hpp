#pragma once
// The sign-in requests: the node's description of itself, a login name's identity key and its
// published changes, the challenge and the login, and the change of the account's own key. Except the key change they carry
// no bearer token and are awaited directly (by sign-in and re-login), not through the
// authenticated call.

#include <optional>
#include <string_view>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/wire/sign_in.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

struct LoginChallenge {
  common::Uuid challenge_id;
  common::Bytes nonce;
};

// GET /info.
platform::async::Task<common::Result<NodeInfo>> get_node_info(const NodeApi& api);

// GET /identity/pubkey?username=…; none when the node answers 404 (it knows no key for the name).
platform::async::Task<common::Result<std::optional<common::Bytes>>> get_identity_pubkey(const NodeApi& api,
                                                                                        std::string_view username);

// GET /identity/exists?username=…: whether the node knows the login name.
platform::async::Task<common::Result<bool>> get_identity_exists(const NodeApi& api, std::string_view username);

// POST /identity/challenge {"username"}.
platform::async::Task<common::Result<LoginChallenge>> post_identity_challenge(const NodeApi& api,
                                                                              std::string_view username);

// What a change of the account's identity key sends: the new key, the key-change statement signed
// by the current and by the new key, and this device's certificate made with the new key.
struct KeyChangeBody {
  common::Bytes new_identity_pubkey;
  common::Bytes old_signature;
  common::Bytes new_signature;
  common::Uuid device_id;
  common::Bytes device_cert;
};

// A published change of a user's identity key, decoded.
struct KeyChange {
  common::Bytes new_identity_pubkey;
  common::Bytes old_signature;
  common::Bytes new_signature;
};

// POST /identity/change_key with the bearer token: the token that replaces the session's. Sent at
// most once: a lost answer may mean the node has switched keys.
platform::async::Task<common::Result<TokenResp>> post_identity_change_key(const NodeApi& api, std::string_view token,
                                                                          const KeyChangeBody& body);

// GET /identity/key_changes?username=…: the changes of the user's identity key the node keeps,
// oldest first.
platform::async::Task<common::Result<std::vector<KeyChange>>> get_identity_key_changes(const NodeApi& api,
                                                                                       std::string_view username);

// POST /identity/login {"challenge_id", "signature"}: the bearer token and the account's user id.
platform::async::Task<common::Result<LoginTokenResp>> post_identity_login(const NodeApi& api,
                                                                          const common::Uuid& challenge_id,
                                                                          common::ByteView signature);

}  // namespace tirna::core
