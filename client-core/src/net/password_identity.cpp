/*
 * Derives a user's identity from login name and password with the node's help. The password is
 * blinded locally, the node evaluates the blinded value, and the answer is combined with the kept
 * state to give the input of a slow key derivation. The node receives the login name and the
 * blinded value, not the password itself. The first step that fails ends the task with its error.
 */
#include "tirna/core/net/password_identity.hpp"

#include <string>
#include <utility>

#include "tirna/common/message_error.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/net/check_status.hpp"
#include "tirna/core/wire/sign_in.hpp"
#include "tirna/crypto/oprf.hpp"
#include "tirna/platform/async/offload.hpp"

namespace tirna::core {

namespace http = platform::http;

namespace {

// Unicode scalar values of UTF-8 text: every byte that does not continue a sequence.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  // Continuation bytes have the form 10xxxxxx. "é" is C3 A9: C3 masks to C0 and counts, A9 masks
  // to 80 and does not, so the result is 1.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

// Both texts are views that are read again after the network wait, so the caller must keep their
// storage, and api, alive until the task finishes.
platform::async::Task<common::Result<crypto::Identity>> password_identity(const NodeApi& api,
                                                                          std::string_view login_name,
                                                                          std::string_view password) {
  // The minimum is counted in characters, not bytes, and a short password is refused before
  // anything is sent.
  if (character_count(password) < crypto::MIN_PASSWORD_LEN) {
    co_return common::fail(common::message_error("core-password-identity-1",
                                                 {{"tirna_client_crypto", std::to_string(crypto::MIN_PASSWORD_LEN)}}));
  }
  // This state has to survive the request: finalize below needs the same one that produced the
  // blinded value.
  auto state = crypto::oprf::create(common::as_bytes(login_name), common::as_bytes(password));
  if (!state) co_return common::fail(state.error());

  http::Request request;
  request.method = http::Method::post;
  request.url = api.base + "/identity/oprf";
  set_json_body(request, {{"username", login_name}, {"blinded", to_b64(state->blinded)}});
  auto reply = co_await api.client.send(std::move(request));
  if (!reply) co_return common::fail(reply.error());
  auto accepted = check_status(*std::move(reply));
  if (!accepted) co_return common::fail(accepted.error());

  auto answer = read_oprf_evaluated(accepted->body);
  if (!answer) co_return common::fail(answer.error());
  auto evaluated = from_b64(answer->evaluated);
  if (!evaluated) co_return common::fail(evaluated.error());
  auto output = crypto::oprf::finalize(*state, *evaluated);
  if (!output) co_return common::fail(output.error());
  // Argon2id takes a large share of a second: never on a runtime worker.
  co_return co_await platform::async::offload_blocking(
      [&] { return crypto::identity::from_password(login_name, password, *output); });
}

}  // namespace tirna::core
