#pragma once
// A server's roles and bans.

#include <cstdint>
#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/wire/servers.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// GET /servers/{id}/roles.
platform::async::Task<common::Result<std::vector<ServerRoleInfo>>> get_server_roles(const NodeApi& api,
                                                                                    std::string_view token,
                                                                                    common::Uuid server_id);
// POST /servers/{id}/roles {"name", "permissions", "rank"}: the new role's id from "roleId".
platform::async::Task<common::Result<common::Uuid>> post_server_role(const NodeApi& api, std::string_view token,
                                                                     common::Uuid server_id, std::string_view name,
                                                                     std::int32_t permissions, std::int32_t rank);
// DELETE /servers/{id}/roles/{role}.
platform::async::Task<common::Result<void>> delete_server_role(const NodeApi& api, std::string_view token,
                                                               common::Uuid server_id, common::Uuid role_id);

// GET /servers/{id}/bans.
platform::async::Task<common::Result<std::vector<ServerBan>>> get_server_bans(const NodeApi& api,
                                                                              std::string_view token,
                                                                              common::Uuid server_id);
// DELETE /servers/{id}/bans/{user}: lifts the ban.
platform::async::Task<common::Result<void>> delete_server_ban(const NodeApi& api, std::string_view token,
                                                              common::Uuid server_id, common::Uuid user_id);

}  // namespace tirna::core
