/*
 * Reads notification levels per conversation, derives the key for a call's media and uploads key
 * packages. Requests to the node go through authed_request, and work on MLS state first takes the
 * session's MLS lock. A call key is derived locally from the conversation's group, once the node
 * has said that the call is encrypted.
 */
#include "tirna/core/session/levels_and_keys.hpp"

#include "tirna/common/try.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core {

using common::Result;
using platform::async::Task;
namespace mls = crypto::mls;

namespace {

// The group's current epoch and its SFrame key, with the conversation id as context.
Result<std::optional<CallMediaKey>> current_media_key(const mls::MlsClient& client,
                                                      const common::Uuid& conversation_id) {
  TIRNA_TRY(auto group, mls::load_group(client, conversation_id.octets()));
  TIRNA_TRY(auto key, mls::export_sframe_key(client, group, conversation_id.octets()));
  // Epoch and key come from the same loaded group, so the pair matches.
  return CallMediaKey{group.epoch(), std::move(key)};
}

}  // namespace

Task<Result<std::unordered_map<common::Uuid, std::string>>> notification_levels(Session& session) {
  TIRNA_CO_TRY(auto rows, co_await authed_request(session, [](const NodeApi& api, std::string_view token) {
                 return get_notification_levels(api, token);
               }));
  std::unordered_map<common::Uuid, std::string> levels;
  for (auto& row : rows) levels.insert_or_assign(row.conversation_id, std::move(row.level));
  co_return levels;
}

Task<Result<std::optional<CallMediaKey>>> call_media_key(Session& session, const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto encrypted, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_voice_encrypted(api, token, conversation_id);
               }));
  // An unencrypted call is a success without a key, and no group is loaded for it.
  if (!encrypted) co_return std::nullopt;

  // Locked only after the node's reply, so other MLS work need not wait for that request; held
  // keeps the lock until the key is exported.
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  co_return current_media_key(session.mls(held), conversation_id);
}

Task<Result<void>> upload_key_packages(Session& session) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  mls::MlsClient& client = session.mls(held);
  TIRNA_CO_TRY(auto package, mls::key_package(client));
  TIRNA_CO_TRY(auto encoded, mls::encode_key_package(package));
  StoreKvView kv(session.store());
  // A failed save ends here, with nothing posted.
  TIRNA_CO_CHECK(co_await mls::save_storage(client, kv));
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_key_packages(api, token, session.device_id(), encoded);
  });
}

}  // namespace tirna::core
