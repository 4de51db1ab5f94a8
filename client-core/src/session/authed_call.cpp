/*
 * Renews the session's token when the node answers 401. The caller passes the token its failed
 * call used, and a new login happens only if the session still holds that one.
 */
#include "tirna/core/session/authed_call.hpp"

#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/net/raw_request.hpp"
#include "tirna/core/requests/sign_in.hpp"

namespace tirna::core {

using platform::async::Task;

Task<common::Result<void>> relogin(Session& session, std::string_view seen) {
  auto held = co_await session.relogin_lock().lock();
  // Checked under the lock so that parallel failures log in once: if two calls fail with token A,
  // the first replaces it with B, and the second sees B and returns success at once.
  if (co_await session.current_token() != seen) co_return common::Result<void>{};

  TIRNA_CO_TRY(auto challenge, co_await post_identity_challenge(session.api(), session.username()));
  const crypto::Signature signature = session.sign(challenge.nonce);
  TIRNA_CO_TRY(auto login, co_await post_identity_login(session.api(), challenge.challenge_id, signature));
  // A token of another account would silently turn this session into that account.
  if (login.user_id != session.user_id()) co_return common::fail(common::message_error("core-relogin-1"));

  co_await session.replace_token(std::move(login.token));
  co_return common::Result<void>{};
}

Task<common::Result<bool>> relogin_if_unauthorized(Session& session, const common::Error& failure,
                                                   std::string_view seen) {
  const HttpError* refusal = http_error_of(failure);
  // False means the failure is not about the token, so no login is tried; a failed login returns
  // its own error instead.
  if (refusal == nullptr || refusal->status() != 401) co_return false;
  TIRNA_CO_CHECK(co_await relogin(session, seen));
  co_return true;
}

Task<common::Result<nlohmann::json>> admin_request(Session& session, std::string method, std::string path,
                                                   std::optional<nlohmann::json> body) {
  // Arguments are passed without moving, so the lambda can run again with the same values.
  co_return co_await authed_call(session, [&] { return admin_attempt(session.api(), session, method, path, body); });
}

}  // namespace tirna::core
