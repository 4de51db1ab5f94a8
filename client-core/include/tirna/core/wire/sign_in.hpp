#pragma once
// The node's description of itself and the replies of its identity endpoints.
// Byte strings (the challenge nonce, the OPRF element, an identity key) stay base64 text.

#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

// GET /info.
struct NodeInfo {
  std::string server_name;
  std::string name;
  std::string version;
  std::string min_client_version;
  std::string install_url;
  std::string registration;  // "open" when absent
  std::optional<std::string> privacy_url;
  std::optional<std::string> rules_url;
  std::optional<std::string> contact;
  bool voice_encrypted_default = true;
};

// POST /identity/challenge.
struct LoginChallengeResp {
  common::Uuid challenge_id;
  std::string nonce;
};

// POST /identity/login.
struct LoginTokenResp {
  std::string token;
  common::Uuid user_id;
};

// POST /identity/change_key.
struct TokenResp {
  std::string token;
};

// One published change of an account's identity key: the new key, signed over the key-change
// statement by the key before it and by the new key itself.
struct KeyChangeRaw {
  std::string new_identity_pubkey;
  std::string old_signature;
  std::string new_signature;
};

// GET /identity/key_changes, oldest first.
struct KeyChangesResp {
  std::vector<KeyChangeRaw> key_changes;
};

// POST /identity/oprf.
struct OprfEvaluatedResp {
  std::string evaluated;
};

// GET /identity/pubkey.
struct IdentityPubkeyResp {
  std::string identity_pubkey;
};

// GET /identity/exists.
struct IdentityExistsResp {
  bool exists = false;
};

common::Result<NodeInfo> read_node_info(common::json::Input body);
common::Result<LoginChallengeResp> read_login_challenge(common::json::Input body);
common::Result<LoginTokenResp> read_login_token(common::json::Input body);
common::Result<TokenResp> read_token(common::json::Input body);
common::Result<KeyChangesResp> read_key_changes(common::json::Input body);
common::Result<OprfEvaluatedResp> read_oprf_evaluated(common::json::Input body);
common::Result<IdentityPubkeyResp> read_identity_pubkey(common::json::Input body);
common::Result<IdentityExistsResp> read_identity_exists(common::json::Input body);

}  // namespace tirna::core
