/*
 * Lists, creates and deletes the roles of one server, and lists and lifts its bans. All paths hang
 * below the server's own URL, and an id from a listing or from creation is what the matching
 * delete call needs. No call here places a ban; that is done by removing a member with a Ban.
 */
#include "tirna/core/requests/server_roles.hpp"

#include "frame.hpp"
#include "tirna/common/try.hpp"

namespace tirna::core {

using namespace request_frame;

Task<common::Result<std::vector<ServerRoleInfo>>> get_server_roles(const NodeApi& api, std::string_view token,
                                                                   common::Uuid server_id) {
  return send_read(api, {.url = server_url(api, server_id) + "/roles", .token = token}, read_server_roles);
}

// Permissions and rank go out as plain numbers with no range check here. The result is the id
// taken from the node's reply, which the caller needs to assign or delete the role later.
Task<common::Result<common::Uuid>> post_server_role(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                                    std::string_view name, std::int32_t permissions,
                                                    std::int32_t rank) {
  Call call{.method = http::Method::post,
            .url = server_url(api, server_id) + "/roles",
            .token = token,
            .json = Json{{"name", name}, {"permissions", permissions}, {"rank", rank}}};
  TIRNA_CO_TRY(auto reply, co_await send_read_created(api, std::move(call), read_created_role_id));
  co_return reply.role_id;
}

Task<common::Result<void>> delete_server_role(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                              common::Uuid role_id) {
  return send_unit(
      api,
      {.method = http::Method::del, .url = server_url(api, server_id) + "/roles/" + segment(role_id), .token = token});
}

Task<common::Result<std::vector<ServerBan>>> get_server_bans(const NodeApi& api, std::string_view token,
                                                             common::Uuid server_id) {
  return send_read(api, {.url = server_url(api, server_id) + "/bans", .token = token}, read_server_bans);
}

// Bans are addressed by the banned user's id; they have no id of their own in the path.
Task<common::Result<void>> delete_server_ban(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                             common::Uuid user_id) {
  return send_unit(
      api,
      {.method = http::Method::del, .url = server_url(api, server_id) + "/bans/" + segment(user_id), .token = token});
}

}  // namespace tirna::core
