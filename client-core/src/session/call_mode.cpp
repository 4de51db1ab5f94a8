/*
 * Finds the call mode that the conversation's own messages state, so that call_media_key can hold
 * the node's answer against it. The history is walked from its end, and the first voice mode note
 * that counts decides. In a server channel a note counts only when its sender may change the
 * channel's mode now, which takes requests to the node; elsewhere any sender's note counts.
 */
#include "tirna/core/session/call_mode.hpp"

#include <ranges>
#include <unordered_map>
#include <unordered_set>

#include "tirna/common/try.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/standing.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/store/history.hpp"
#include "tirna/core/wire/voice_mode_note.hpp"

namespace tirna::core {

using platform::async::Task;

namespace {

// The server the conversation is a channel of; none for a conversation of no server.
Task<common::Result<std::optional<common::Uuid>>> channel_server(Session& session, const common::Uuid& conversation_id) {
  TIRNA_CO_TRY(auto servers, co_await list_servers(session));
  for (const auto& server : servers) {
    // A failed listing fails the whole lookup. Passing over that server could end in nullopt, and
    // then the caller would take notes without checking their senders' permissions.
    TIRNA_CO_TRY(auto channels, co_await list_channels(session, server.id));
    if (std::ranges::any_of(channels, [&](const ChannelInfo& channel) { return channel.id == conversation_id; })) {
      co_return server.id;
    }
  }
  co_return std::nullopt;
}

Task<common::Result<bool>> may_change_channel_mode(Session& session, const common::Uuid& server_id,
                                                   const common::Uuid& user_id) {
  TIRNA_CO_TRY(auto standing, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_server_member_role(api, token, server_id, user_id);
               }));
  // A user without a standing on the server gets false, not an error, so their notes are passed
  // over.
  co_return standing &&
      (standing->is_owner || ServerPermissions::from_wire(standing->permissions).any_of(permission::channels));
}

}  // namespace

Task<common::Result<std::optional<AuthenticatedCallMode>>> authenticated_call_mode(Session& session,
                                                                                  const common::Uuid& conversation_id) {
  const std::unordered_set<common::Uuid> no_one;  // a blocked member's note counts as well
  TIRNA_CO_TRY(auto history, co_await load_history(session.store(), conversation_id, session.user_id(), no_one));
  std::optional<std::optional<common::Uuid>> server;  // asked once, at the first note
  std::unordered_map<common::Uuid, bool> allowed;
  for (const auto& message : std::views::reverse(history)) {
    const auto note = parse_voice_mode_note(message.text);
    if (!note) continue;
    // The outer optional tells whether the lookup has run, the inner one whether it found a
    // server. A history without notes therefore costs no request.
    if (!server) {
      TIRNA_CO_TRY(auto found, co_await channel_server(session, conversation_id));
      server = found;
    }
    if (*server) {
      auto known = allowed.find(message.sender_user_id);
      // Refusals are kept as well as grants, so ten notes from one sender cost one request.
      if (known == allowed.end()) {
        TIRNA_CO_TRY(auto may, co_await may_change_channel_mode(session, **server, message.sender_user_id));
        known = allowed.emplace(message.sender_user_id, may).first;
      }
      // A note that does not count leaves the search running: if a member without the permission
      // posted the last note and the owner an earlier one, the owner's is returned.
      if (!known->second) continue;
    }
    co_return AuthenticatedCallMode{message.sender_user_id, message.id, note->encrypted};
  }
  co_return std::nullopt;
}

}  // namespace tirna::core
