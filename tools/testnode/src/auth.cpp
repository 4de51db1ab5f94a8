/*
 * Turns a request's bearer token into a user in two steps: the token's entry in state.tokens gives
 * a user id, and state.find_user turns that into the account. Tokens enter the map through
 * issue_token. The checks rely on refuse not returning, since the lines after them dereference the
 * pointer just tested.
 */
#include "auth.hpp"

#include <sodium.h>

#include "router.hpp"

namespace tirna::testnode {

namespace {

Token* find_token(State& state, std::string_view token) {
  if (token.empty()) return nullptr;
  const auto found = state.tokens.find(token);
  return found == state.tokens.end() ? nullptr : &found->second;
}

}  // namespace

User& authenticate(State& state, std::string_view token) {
  Token* found = find_token(state, token);
  if (!found) refuse(401, "unauthorized");
  if (found->expired) refuse(401, "token_expired");
  User* user = state.find_user(found->user);
  if (!user) refuse(401, "unauthorized");
  if (user->disabled_at) refuse(403, "account_disabled");
  return *user;
}

// An unknown or empty token gives none; a known one still passes through authenticate, so a
// disabled account is refused rather than treated as anonymous.
std::optional<Uuid> socket_account(State& state, std::string_view token) {
  if (!find_token(state, token)) return std::nullopt;
  return authenticate(state, token).id;
}

std::string issue_token(State& state, const Uuid& user) {
  std::string token = random_hex(24);
  state.tokens.emplace(token, Token{user});
  return token;
}

std::string bearer_token(const HttpRequest& request) {
  const auto field = request.find(boost::beast::http::field::authorization);
  constexpr std::string_view prefix = "Bearer ";
  if (field == request.end() || !field->value().starts_with(prefix)) return {};
  return std::string(field->value().substr(prefix.size()));
}

// The sizes are tested first because libsodium reads a fixed 32-byte key and 64-byte signature
// whatever the views hold.
bool signature_valid(common::ByteView public_key, common::ByteView message, common::ByteView signature) {
  return public_key.size() == crypto_sign_PUBLICKEYBYTES && signature.size() == crypto_sign_BYTES &&
         crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

}  // namespace tirna::testnode
