/*
 * Carries out changes to a server's roles, join requests and invites. Each function first has the
 * gate confirm the account's own permission; creating or assigning a role then also has to pass
 * the rank rules, and only after that is the change sent. A failing step returns its error at
 * once, so a refused check means the node gets no change request.
 */
#include "tirna/core/servers/server_administration.hpp"

#include <string>

#include "tirna/common/try.hpp"
#include "tirna/core/requests/server_roles.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/rank_rules.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::core {

using platform::async::Task;

Task<common::Result<common::Uuid>> create_server_role(Session& session, const common::Uuid& server_id,
                                                      std::string_view name, ServerPermissions permissions,
                                                      std::int32_t rank) {
  // Copied before the first co_await, so the later request does not depend on the buffer behind
  // the caller's string_view.
  const std::string role_name(name);
  TIRNA_CO_TRY(auto own, co_await require_own_server_permission(session, server_id, permission::roles));
  // Uses the authority the gate returned, so permission and rank are judged on one and the same
  // answer.
  TIRNA_CO_CHECK(check_new_role(own, permissions, rank));
  // The captures by reference hold because the request is awaited inside this coroutine, whose
  // frame keeps role_name in place until it ends.
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_server_role(api, token, server_id, role_name, permissions.wire(), rank);
  });
}

Task<common::Result<void>> remove_server_role(Session& session, const common::Uuid& server_id,
                                              const common::Uuid& role_id) {
  TIRNA_CO_CHECK(co_await require_own_server_permission(session, server_id, permission::roles));
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return delete_server_role(api, token, server_id, role_id);
  });
}

// Needs two rank checks: one on the member being changed, one on the role being given. A caller of
// rank 5 may move a member of rank 3 to a role of rank 4, but may not touch a member of rank 5 or
// hand out a role of rank 5.
Task<common::Result<void>> set_server_member_role(Session& session, const common::Uuid& server_id,
                                                  const common::Uuid& user_id, const common::Uuid& role_id) {
  TIRNA_CO_TRY(auto own, co_await require_own_server_permission(session, server_id, permission::roles));
  // The answer may be empty; check_rank_over_member then refuses it, so no separate test is needed
  // here.
  TIRNA_CO_TRY(auto target, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_server_member_role(api, token, server_id, user_id);
               }));
  TIRNA_CO_CHECK(check_rank_over_member(own, target));
  // The role's rank is taken from the node's list, since the caller supplies only an id. An
  // owner's call fetches the list too, though the check then passes without reading it.
  TIRNA_CO_TRY(auto roles, co_await list_server_roles(session, server_id));
  TIRNA_CO_CHECK(check_assigned_role(own, roles, role_id));
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return patch_server_member_role(api, token, server_id, user_id, role_id);
  });
}

Task<common::Result<void>> decline_server_join_request(Session& session, const common::Uuid& server_id,
                                                       std::int64_t request_id) {
  // The same permission that list_server_join_requests asks for, so whoever can list the requests
  // through it can also decline them.
  TIRNA_CO_CHECK(co_await require_own_server_permission(session, server_id, permission::invite));
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return delete_server_join_request(api, token, server_id, request_id);
  });
}

// An absent expires_at or max_uses is passed on as absent; no default is filled in here.
Task<common::Result<common::Uuid>> create_server_invite(Session& session, const common::Uuid& server_id,
                                                        std::optional<std::string> expires_at,
                                                        std::optional<std::int32_t> max_uses) {
  TIRNA_CO_CHECK(co_await require_own_server_permission(session, server_id, permission::invite));
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_server_invite(api, token, server_id, expires_at, max_uses);
  });
}

}  // namespace tirna::core
