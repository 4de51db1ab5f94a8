#include "tirna/core/session/password_change.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/statement.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/net/password_identity.hpp"
#include "tirna/core/requests/sign_in.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/pending_identity.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/crypto/device_cert.hpp"

namespace tirna::core {
namespace {

using common::Result;
using platform::async::Task;

constexpr std::string_view kKeyChangeNotice = R"({"kind":"tirna.keychange.v1"})";

common::Bytes bytes_of(common::ByteView view) { return common::Bytes(view.begin(), view.end()); }

// The change request's body, signed and certified for this device.
Task<Result<KeyChangeBody>> change_body(Session& session, const crypto::Identity& fresh) {
  const std::string address = user_address_text_of(session);
  const common::Bytes statement = common::key_change_statement(common::as_bytes(address), fresh.public_key());
  common::Bytes device_key;
  {
    TIRNA_CO_TRY(auto held, co_await session.lock_mls());
    device_key = crypto::mls::signer_public_key(session.mls(held));
  }
  co_return KeyChangeBody{.new_identity_pubkey = bytes_of(fresh.public_key()),
                          .old_signature = bytes_of(session.sign(statement)),
                          .new_signature = bytes_of(crypto::identity::sign(fresh, statement)),
                          .device_id = session.device_id(),
                          .device_cert = bytes_of(crypto::sign_device_cert(fresh, common::as_bytes(address), device_key))};
}

// The node took the new key: it becomes the account's in the store, then in the session. Runs
// under the re-login lock.
Task<Result<void>> adopt(Session& session, const crypto::Identity& fresh) {
  TIRNA_CO_CHECK(co_await store_account_identity(session.store(), fresh));
  session.replace_identity(fresh);
  co_return Result<void>{};
}

// A change whose answer never came, or came unreadable: whether it took effect is read from the
// key the node now holds for the account. Runs under the re-login lock.
Task<Result<bool>> took_effect(Session& session, const crypto::Identity& fresh) {
  TIRNA_CO_TRY(auto node_key, co_await get_identity_pubkey(session.api(), session.username()));
  co_return node_key && std::ranges::equal(*node_key, fresh.public_key());
}

// The change request, once more after a 401 and a re-login.
Task<Result<void>> switch_at_node(Session& session, const crypto::Identity& fresh, const KeyChangeBody& body) {
  for (int attempt = 0;; ++attempt) {
    auto held = co_await session.relogin_lock().lock();
    const std::string token = co_await session.current_token();
    auto reply = co_await post_identity_change_key(session.api(), token, body);
    if (reply) {
      TIRNA_CO_CHECK(co_await adopt(session, fresh));
      co_await session.replace_token(std::move(reply->token));
      co_return Result<void>{};
    }
    const HttpError* refusal = http_error_of(reply.error());
    if (refusal == nullptr) {
      auto settled = co_await took_effect(session, fresh);
      if (!settled || !*settled) co_return std::unexpected(std::move(reply).error());
      TIRNA_CO_CHECK(co_await adopt(session, fresh));
      held.unlock();
      // The node ended the old tokens with the change; should this sign-in fail, the next request
      // signs in again with the new key.
      static_cast<void>(co_await relogin(session, token));
      co_return Result<void>{};
    }
    if (attempt > 0 || refusal->status() != 401) {
      TIRNA_CO_CHECK(co_await drop_pending_identity(session.store()));
      co_return std::unexpected(std::move(reply).error());
    }
    held.unlock();
    if (auto again = co_await relogin(session, token); !again) {
      TIRNA_CO_CHECK(co_await drop_pending_identity(session.store()));
      co_return again;
    }
  }
}

}  // namespace

Task<Result<void>> change_password(Session& session, std::string_view current_secret, std::string_view new_password) {
  TIRNA_CO_CHECK(co_await verify_current_secret(session, current_secret));
  const crypto::PublicKey current_key = session.identity_public_key();
  TIRNA_CO_TRY(auto fresh, co_await password_identity(session.api(), session.username(), new_password));
  if (fresh.public_key() == current_key) co_return common::fail(common::message_error("core-change-password-1"));
  TIRNA_CO_TRY(auto body, co_await change_body(session, fresh));
  TIRNA_CO_CHECK(co_await keep_pending_identity(session.store(), fresh));
  TIRNA_CO_CHECK(co_await switch_at_node(session, fresh, body));

  TIRNA_CO_TRY(auto conversations, co_await stored_conversations(session));
  for (const StoredConversation& conversation : conversations) {
    if (auto sent = co_await send_message(session, conversation.id, kKeyChangeNotice); !sent) {
      common::write_diagnostic("[keychange] не отправил уведомление в " + conversation.id.to_string() + ": " +
                               sent.error().text());
    }
  }
  co_return Result<void>{};
}

}  // namespace tirna::core
