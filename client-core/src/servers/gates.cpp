/*
 * Turns the account's own standing into a pass or a coded failure before a privileged action goes
 * on. The two coroutines ask the node for the current role or authority and hand the optional
 * answer to the plain check functions, which make no requests. On success the value travels back,
 * so a caller can apply rank rules to it without asking again.
 */
#include "tirna/core/servers/gates.hpp"

#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::core {

using platform::async::Task;

// An absent role fails with its own code, apart from one that is too low. With a moderator
// required (rank 1), an owner (2) passes and a plain member (0) does not.
common::Result<std::string> check_own_role(std::optional<std::string> own, std::string_view required) {
  if (!own) return common::fail(common::message_error("core-require-own-role-at-least-2"));
  if (conversation_role_rank(*own) < conversation_role_rank(required)) {
    return common::fail(common::message_error("core-require-own-role-at-least-1"));
  }
  return *std::move(own);
}

common::Result<MemberAuthority> check_own_permission(std::optional<MemberAuthority> own, ServerPermissions required) {
  if (!own) return common::fail(common::message_error("core-require-own-server-permission-2"));
  // An owner skips the permission test; for others one of the required permissions is enough, not
  // the whole set.
  if (!own->is_owner && !ServerPermissions::from_wire(own->permissions).any_of(required)) {
    return common::fail(common::message_error("core-require-own-server-permission-1"));
  }
  return *std::move(own);
}

Task<common::Result<std::string>> require_own_role_at_least(Session& session, const common::Uuid& conversation_id,
                                                            std::string_view required) {
  TIRNA_CO_TRY(auto own, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_conversation_my_role(api, token, conversation_id);
               }));
  co_return check_own_role(std::move(own), required);
}

Task<common::Result<MemberAuthority>> require_own_server_permission(Session& session, const common::Uuid& server_id,
                                                                    ServerPermissions required) {
  TIRNA_CO_TRY(auto own, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_server_my_role(api, token, server_id);
               }));
  co_return check_own_permission(std::move(own), required);
}

}  // namespace tirna::core
