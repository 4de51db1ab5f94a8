#pragma once
// Who is asking: bearer tokens, the sign-in challenge and Ed25519 signatures.

#include <optional>
#include <string>
#include <string_view>

#include "router.hpp"
#include "state.hpp"

namespace tirna::testnode {

// The account of a valid bearer token: 401 "unauthorized" without one, 401 "token_expired" for
// an expired one, 403 "account_disabled" for a disabled account.
User& authenticate(State& state, std::string_view token);

// For an event socket, which also opens without a token the node knows: the token's account, none
// for a token the node never gave out, and the refusal for an expired one.
std::optional<Uuid> socket_account(State& state, std::string_view token);

std::string issue_token(State& state, const Uuid& user);

// The token of the request's "Authorization: Bearer …" header; empty without one.
std::string bearer_token(const HttpRequest& request);

// Plain Ed25519 (RFC 8032) over exactly `message`.
bool signature_valid(common::ByteView public_key, common::ByteView message, common::ByteView signature);

}  // namespace tirna::testnode
