/*
 * Handles leaving and deleting servers, handing over ownership, and server roles for the signed-in
 * session. The entry point matches the command's type and awaits one helper, which asks the node,
 * reports a refusal as an Error event, and on success sends a notice followed by a fresh list.
 * Departing from a server also clears stored messages, so it has a strict order of its own.
 * Changes that concern a member reuse the member refresh from the server member commands, while
 * role changes reread the roles.
 */
#include "arms/server_roles.hpp"

#include <utility>
#include <vector>

#include "arms/server_members.hpp"
#include "loop/shown.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/server_administration.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;
using E = BackendEvent;

// Both ways out of a server share the same steps and differ in the request sent and the notice
// shown; remove stands for deleting the server.
enum class Departure { leave, remove };

// Leaving or deleting a server takes its channels' stored messages with it. The channel list is
// read first: without it nothing local could go, so the node is not asked either.
Task<common::Result<void>> depart(core::Session& session, const common::Uuid& server_id, Departure departure) {
  // On failure the macro ends the coroutine with the error, before the request below is made. The
  // list has to be held from here on, as it is what names the stored messages to delete.
  TIRNA_CO_TRY(auto channels, co_await core::list_channels(session, server_id));
  // A refusal returns here, so no stored message is deleted for a server the user is still in.
  TIRNA_CO_CHECK(co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return departure == Departure::leave ? core::post_server_leave(api, token, server_id)
                                         : core::delete_server(api, token, server_id);
  }));
  // Reached once the node has agreed. The first failed deletion ends the loop and becomes the
  // result: with three channels and a failure on the second, the third is not tried. A server
  // without channels goes straight to success.
  for (const auto& channel : channels) {
    TIRNA_CO_CHECK(co_await session.store().delete_messages(channel.id.to_string()));
  }
  co_return common::Result<void>{};
}

// Sends the notice when every step of depart has succeeded, and an error for a failure in any of
// them, the local deletions included.
Task<void> depart_server(Backend& backend, core::Session& session, const common::Uuid& server_id,
                         Departure departure) {
  auto done = co_await depart(session, server_id, departure);
  if (!done) co_return backend.events.send(E::Error{error_text_of(std::move(done).error())});
  backend.events.send(E::Notice{common::Error::message(
      departure == Departure::leave ? "gui-backend-spawn-backend-35" : "gui-backend-spawn-backend-36")});
  // The server list is a follow-up, so a failure to read it is not reported; the notice has
  // already told the outcome.
  if (auto servers = co_await core::list_servers(session)) backend.events.send(E::Servers{std::move(*servers)});
}

// Used after a role was created or deleted. It sends nothing when the roles cannot be read, unlike
// load_roles, where the list is what the user asked for.
Task<void> refresh_roles(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  if (auto roles = co_await core::list_server_roles(session, server_id)) {
    backend.events.send(E::ServerRoles{std::move(*roles), server_id});
  }
}

Task<void> transfer_ownership(Backend& backend, core::Session& session, const C::TransferServerOwnership& command) {
  auto moved = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::put_server_owner(api, token, command.server_id, command.user_id);
  });
  if (!moved) co_return backend.events.send(E::Error{error_text_of(std::move(moved).error())});
  backend.events.send(E::Notice{common::Error::message("gui-backend-spawn-backend-37")});
  // The roles are not reread here, as the request changes who owns the server and not the roles
  // themselves.
  co_await refresh_server_members(backend, session, command.server_id);
}

// Assigns a role to one member. The member list is reread afterwards, not the role list, because
// the set of roles stays the same.
Task<void> set_member_role(Backend& backend, core::Session& session, const C::SetServerMemberRole& command) {
  auto set = co_await core::set_server_member_role(session, command.server_id, command.user_id, command.role_id);
  if (!set) co_return backend.events.send(E::Error{std::move(set).error()});
  backend.events.send(E::Notice{common::Error::message("gui-backend-spawn-backend-28")});
  co_await refresh_server_members(backend, session, command.server_id);
}

Task<void> load_roles(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  auto roles = co_await core::list_server_roles(session, server_id);
  if (!roles) co_return backend.events.send(E::Error{std::move(roles).error()});
  backend.events.send(E::ServerRoles{std::move(*roles), server_id});
}

Task<void> create_role(Backend& backend, core::Session& session, const C::CreateServerRole& command) {
  // The command carries the permissions as a plain value, which is wrapped in the core type here;
  // neither it nor the rank is checked at this point.
  auto created = co_await core::create_server_role(session, command.server_id, command.name,
                                                   core::ServerPermissions{command.permissions}, command.rank);
  if (!created) co_return backend.events.send(E::Error{std::move(created).error()});
  // The notice uses the name from the command, so it shows what the user typed.
  backend.events.send(E::Notice{common::Error::message("gui-backend-spawn-backend-39", {{"name", command.name}})});
  co_await refresh_roles(backend, session, command.server_id);
}

// Mirrors create_role: a refusal stops before the notice, and the role list is reread last. The
// member list is not refreshed by this command.
Task<void> delete_role(Backend& backend, core::Session& session, const C::DeleteServerRole& command) {
  auto removed = co_await core::remove_server_role(session, command.server_id, command.role_id);
  if (!removed) co_return backend.events.send(E::Error{std::move(removed).error()});
  backend.events.send(E::Notice{common::Error::message("gui-backend-spawn-backend-40")});
  co_await refresh_roles(backend, session, command.server_id);
}

}  // namespace

Task<void> run_server_roles_command(Backend& backend, BackendCommand& command) {
  // A share of the session is held for the whole run, so it outlives the awaits below. signed_in
  // must be set by the time this is called.
  const std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  // The branches pass references into the command on to the helpers, so it has to stay alive until
  // the task ends. Types not listed are left without effect.
  if (auto* leave = std::get_if<C::LeaveServer>(&command.value)) {
    co_await depart_server(backend, session, leave->server_id, Departure::leave);
  } else if (auto* remove = std::get_if<C::DeleteServer>(&command.value)) {
    co_await depart_server(backend, session, remove->server_id, Departure::remove);
  } else if (auto* transfer = std::get_if<C::TransferServerOwnership>(&command.value)) {
    co_await transfer_ownership(backend, session, *transfer);
  } else if (auto* role = std::get_if<C::SetServerMemberRole>(&command.value)) {
    co_await set_member_role(backend, session, *role);
  } else if (auto* load = std::get_if<C::LoadServerRoles>(&command.value)) {
    co_await load_roles(backend, session, load->server_id);
  } else if (auto* create = std::get_if<C::CreateServerRole>(&command.value)) {
    co_await create_role(backend, session, *create);
  } else if (auto* remove_role = std::get_if<C::DeleteServerRole>(&command.value)) {
    co_await delete_role(backend, session, *remove_role);
  }
}

}  // namespace tirna::backend
