/*
 * Serves the account's own devices: listing them, handling the offer and the requests to transfer
 * history between them, and checking the current password or recovery phrase. The state of a
 * transfer lives in the session's key-value store under two keys, where an empty value means the
 * same as an absent one. Transfer requests listed by the node are kept only when their signature
 * verifies with the account's identity key, and pending_history_transfers builds on that filtered
 * list.
 */
#include "tirna/core/session/devices.hpp"

#include <algorithm>

#include "history_keys.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/password_identity.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/members.hpp"
#include "tirna/crypto/history_transfer.hpp"

namespace tirna::core {
namespace {

using common::Result;
using platform::async::Task;
using session_detail::kHistoryOfferKey;
using session_detail::kHistoryRequestKey;

}  // namespace

Task<Result<std::vector<MyDevice>>> my_devices(Session& session) {
  co_return co_await authed_request(session,
                                    [](const NodeApi& api, std::string_view token) { return get_devices(api, token); });
}

Task<Result<bool>> check_history_offer(Session& session) {
  TIRNA_CO_TRY(auto offer, co_await session.store().kv_get(kHistoryOfferKey));
  if (!offer || offer->empty()) co_return false;
  TIRNA_CO_TRY(auto saved, co_await pending_history_transfer_request(session));
  // A request already saved hides the offer but leaves it stored, so the offer can show again once
  // the request is gone.
  if (saved) co_return false;
  TIRNA_CO_TRY(auto devices, co_await my_devices(session));
  // Revoked devices stay in the list the node returns, so they are left out here. With this device
  // and one revoked device the result is false, and the offer is withdrawn.
  const bool another = std::ranges::any_of(
      devices, [&](const MyDevice& device) { return !device.revoked && device.id != session.device_id(); });
  if (another) co_return true;
  // The empty value makes the withdrawal last: later calls stop at the first check, even if
  // another device is added afterwards.
  if (auto withdrawn = co_await session.store().kv_put(kHistoryOfferKey, {}); !withdrawn) {
    co_return std::unexpected(withdrawn.error());
  }
  co_return false;
}

Task<Result<std::optional<PendingHistoryRequest>>> pending_history_transfer_request(Session& session) {
  TIRNA_CO_TRY(auto stored, co_await session.store().kv_get(kHistoryRequestKey));
  if (!stored || stored->empty()) co_return std::nullopt;
  // A stored value that cannot be read is returned as an error, not as the absence of a request.
  TIRNA_CO_TRY(auto request, read_saved_history_request(*stored));
  co_return std::move(request);
}

Task<Result<std::vector<HistoryTransferRequest>>> history_transfers(Session& session) {
  TIRNA_CO_TRY(auto listed, co_await authed_request(session, [](const NodeApi& api, std::string_view token) {
                 return get_history_transfers(api, token);
               }));
  // The key comes from this session, not from the node's answer, so the node cannot supply the key
  // its own list is checked with.
  const crypto::PublicKey identity_key = session.identity_public_key();
  std::vector<HistoryTransferRequest> kept;
  for (auto& request : listed) {
    // This device's own request is not one it can answer, so it is dropped before the signature
    // check.
    if (request.device_id == session.device_id()) continue;
    // The signature is checked over the username, device id and HPKE key together. A request with
    // a replaced key fails and is skipped, and the rest of the list is still returned.
    if (!crypto::verify_history_request(identity_key, common::as_bytes(session.username()), request.device_id,
                                        request.hpke_pubkey, request.signature)) {
      common::write_diagnostic("[history] запрос " + request.id.to_string() + " с неверной подписью — пропущен");
      continue;
    }
    kept.push_back(std::move(request));
  }
  co_return kept;
}

Task<Result<std::vector<PendingHistoryTransfer>>> pending_history_transfers(Session& session) {
  TIRNA_CO_TRY(auto requests, co_await history_transfers(session));
  std::vector<PendingHistoryTransfer> pending;
  pending.reserve(requests.size());
  for (auto& request : requests) {
    // The code is computed here from the request's HPKE key, which has passed the signature check,
    // and is not taken from the node. Only the name is moved out, so the key is still intact.
    pending.push_back({std::move(request.device_name), request.id, crypto::history_code(request.hpke_pubkey)});
  }
  co_return pending;
}

Task<Result<void>> verify_current_secret(Session& session, std::string_view secret) {
  const crypto::PublicKey identity_key = session.identity_public_key();
  // The recovery phrase is tried first because that needs only the session; a match returns before
  // any password derivation.
  if (session.is_recovery_phrase(secret)) co_return Result<void>{};
  auto derived = co_await password_identity(session.api(), session.username(), secret);
  // The password is proved by deriving the identity from it and comparing public keys. A failed
  // derivation gives the same error as a wrong password, so callers cannot tell the two apart.
  if (!derived || derived->public_key() != identity_key) {
    co_return common::fail(common::message_error("core-verify-current-secret-1"));
  }
  co_return Result<void>{};
}

Task<Result<std::vector<std::pair<common::Uuid, std::string>>>> conversation_member_usernames(
    Session& session, const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto members, co_await conversation_members(session, conversation_id));
  std::vector<std::pair<common::Uuid, std::string>> names;
  names.reserve(members.size());
  for (auto& member : members) names.emplace_back(member.user_id, std::move(member.username));
  co_return names;
}

}  // namespace tirna::core
