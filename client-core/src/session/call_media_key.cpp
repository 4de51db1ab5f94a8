#include "tirna/core/session/call_media_key.hpp"

#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/session/call_mode.hpp"
#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core {
namespace {

// The group's current epoch and its SFrame key, with the conversation id as context.
common::Result<CallMediaKey> current_media_key(const crypto::mls::MlsClient& client,
                                                              const common::Uuid& conversation_id) {
  TIRNA_TRY(auto group, crypto::mls::load_group(client, conversation_id.octets()));
  TIRNA_TRY(auto key, crypto::mls::export_sframe_key(client, group, conversation_id.octets()));
  return CallMediaKey{group.epoch(), std::move(key)};
}

}  // namespace

platform::async::Task<common::Result<std::optional<CallMediaKey>>> call_media_key(Session& session,
                                                                                  const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto encrypted, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_voice_encrypted(api, token, conversation_id);
               }));
  if (!encrypted) {
    // The node may not lower the protection the members chose.
    TIRNA_CO_TRY(auto chosen, co_await authenticated_call_mode(session, conversation_id));
    if (chosen && chosen->encrypted) {
      co_return std::unexpected(common::Error::with_detail(common::message_error("core-call-mode-downgrade-1"),
                                                           std::make_shared<CallModeDowngrade>(*chosen)));
    }
    co_return std::nullopt;
  }
  co_return co_await call_sframe_key(session, conversation_id);
}

platform::async::Task<common::Result<CallMediaKey>> call_sframe_key(Session& session, const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  co_return current_media_key(session.mls(held), conversation_id);
}

}  // namespace tirna::core
