/*
 * Decodes the replies used around signing in: the description of a node, login challenges, tokens,
 * key changes and identity lookups. Each reply type has a Record table of JSON keys, and a
 * matching function at the end runs the generic reader over the body. The work stops at decoding:
 * no signature is verified and no token is stored here. The functions are independent of each
 * other, so they impose no order of calls.
 */
#include "tirna/core/wire/sign_in.hpp"

#include "tirna/common/json/record.hpp"
#include "tirna/core/net/registration.hpp"

namespace tirna::common::json {

using namespace tirna::core;

// A missing registration takes its value from default_registration, and a missing
// voice_encrypted_default reads as true. Fields that may be left out must stay behind the five
// required ones: the array form goes by position and can only be cut short at its end.
template <>
struct Record<NodeInfo> {
  static constexpr std::string_view name = "NodeInfo";
  // The array form may end after the five required values.
  static constexpr auto fields = std::tuple{
      field("server_name", &NodeInfo::server_name),
      field("name", &NodeInfo::name),
      field("version", &NodeInfo::version),
      field("min_client_version", &NodeInfo::min_client_version),
      field("install_url", &NodeInfo::install_url),
      field("registration", &NodeInfo::registration, defaults_by(&default_registration)),
      field("privacy_url", &NodeInfo::privacy_url, may_end_array),
      field("rules_url", &NodeInfo::rules_url, may_end_array),
      field("contact", &NodeInfo::contact, may_end_array),
      field("voice_encrypted_default", &NodeInfo::voice_encrypted_default, defaults_to(true)),
  };
};

template <>
struct Record<LoginChallengeResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{
      field("challenge_id", &LoginChallengeResp::challenge_id),
      field("nonce", &LoginChallengeResp::nonce),
  };
};

// Carries user_id beside the token, which TokenResp does not. Both have the same name string,
// "Resp", so that name alone does not tell which of the two was being read.
template <>
struct Record<LoginTokenResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{
      field("token", &LoginTokenResp::token),
      field("user_id", &LoginTokenResp::user_id),
  };
};

template <>
struct Record<TokenResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("token", &TokenResp::token)};
};

// A successful read means only that the three values were present in the expected form. Whether
// either signature matches a key is not decided here.
template <>
struct Record<KeyChangeRaw> {
  static constexpr std::string_view name = "KeyChange";
  static constexpr auto fields = std::tuple{
      field("new_identity_pubkey", &KeyChangeRaw::new_identity_pubkey),
      field("old_signature", &KeyChangeRaw::old_signature),
      field("new_signature", &KeyChangeRaw::new_signature),
  };
};

// The entries are wrapped in an object under "key_changes"; a bare array of changes is not the
// shape described here.
template <>
struct Record<KeyChangesResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("key_changes", &KeyChangesResp::key_changes)};
};

template <>
struct Record<OprfEvaluatedResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("evaluated", &OprfEvaluatedResp::evaluated)};
};

template <>
struct Record<IdentityPubkeyResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("identity_pubkey", &IdentityPubkeyResp::identity_pubkey)};
};

template <>
struct Record<IdentityExistsResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("exists", &IdentityExistsResp::exists)};
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<NodeInfo> read_node_info(Input body) { return read<NodeInfo>(body); }
common::Result<LoginChallengeResp> read_login_challenge(Input body) { return read<LoginChallengeResp>(body); }
common::Result<LoginTokenResp> read_login_token(Input body) { return read<LoginTokenResp>(body); }
// For bodies that hold a token without a user id; read_login_token is the one that also maps
// user_id.
common::Result<TokenResp> read_token(Input body) { return read<TokenResp>(body); }
common::Result<KeyChangesResp> read_key_changes(Input body) { return read<KeyChangesResp>(body); }
common::Result<OprfEvaluatedResp> read_oprf_evaluated(Input body) { return read<OprfEvaluatedResp>(body); }
common::Result<IdentityPubkeyResp> read_identity_pubkey(Input body) { return read<IdentityPubkeyResp>(body); }
// An answer of false is still a successful read. An error means that the body did not fit, not
// that the identity is absent, so callers must test the result before looking at exists.
common::Result<IdentityExistsResp> read_identity_exists(Input body) { return read<IdentityExistsResp>(body); }

}  // namespace tirna::core
