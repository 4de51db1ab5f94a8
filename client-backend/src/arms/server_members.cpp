/*
 * Handles a server's members, join requests, kicks, bans, invites and the opening of links for the
 * signed-in session. The entry point matches the command's type and awaits one helper. The helpers
 * that change something follow one order: ask the node, stop with an Error event if it refuses,
 * tell the window of the success, then reread the lists the change affects. The member list
 * refresh is shared with other commands, while ban and invite lists are reread by a separate task
 * that is told which of them to load.
 */
#include "arms/server_members.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "tasks/open_link.hpp"
#include "tasks/server_moderation_task.hpp"
#include "tirna/common/link.hpp"
#include "tirna/core/requests/server_roles.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/server_administration.hpp"
#include "tirna/core/servers/server_member.hpp"
#include "tirna/core/servers/server_removal.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/links.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;
using E = BackendEvent;

// Loads the list because the user asked for it, so a failure is shown as an error.
// refresh_server_members reads the same list after a change and keeps quiet instead.
Task<void> load_members(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  auto members = co_await core::list_server_members(session, server_id);
  if (!members) co_return backend.events.send(E::Error{std::move(members).error()});
  backend.events.send(E::ServerMembers{std::move(*members), server_id});
}

// Returns the requests rather than sending them, so that the two callers can treat failure
// differently: load_join_requests reports it, decline_request ignores it.
Task<common::Result<std::vector<core::JoinRequest>>> join_requests(core::Session& session,
                                                                   const common::Uuid& server_id) {
  auto listed = co_await core::list_server_join_requests(session, server_id);
  if (!listed) co_return std::unexpected(std::move(listed).error());
  std::vector<core::JoinRequest> requests;
  requests.reserve(listed->size());
  // The username is moved out of the listing, which is local and not read again; the ids are
  // copied.
  for (auto& entry : *listed) requests.push_back({entry.id, entry.user_id, std::move(entry.username)});
  co_return requests;
}

Task<void> load_join_requests(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  auto requests = co_await join_requests(session, server_id);
  if (!requests) co_return backend.events.send(E::Error{std::move(requests).error()});
  backend.events.send(E::ServerJoinRequests{std::move(*requests), server_id});
}

// The command names the new member by username, not by id, and the same username is put into the
// notice.
Task<void> add_member(Backend& backend, core::Session& session, const C::AddServerMember& command) {
  auto added = co_await core::add_server_member(session, command.username, command.server_id);
  if (!added) co_return backend.events.send(E::Error{std::move(added).error()});
  backend.events.send(
      E::Notice{common::Error::message("gui-backend-spawn-backend-31", {{"username", command.username}})});
  // Comes after the notice, so the user hears of the success even if the list cannot be reread.
  co_await refresh_server_members(backend, session, command.server_id);
}

// Kicks and bans share this path. The kind held in removal decides both the notice and whether the
// ban list is read again.
Task<void> remove_member(Backend& backend, core::Session& session, const common::Uuid& server_id,
                         const common::Uuid& user_id, core::ServerRemoval removal) {
  const bool ban = std::holds_alternative<core::Ban>(removal);
  auto removed = co_await core::remove_server_member_impl(session, server_id, user_id, removal);
  if (!removed) co_return backend.events.send(E::Error{std::move(removed).error()});
  backend.events.send(
      E::Notice{common::Error::message(ban ? "gui-backend-spawn-backend-33" : "gui-backend-spawn-backend-32")});
  co_await refresh_server_members(backend, session, server_id);
  // A kick leaves the bans alone, so this reread is for bans. Invites are not requested, as a ban
  // request here does not concern them.
  if (ban) co_await server_moderation_task(session, backend.events, server_id, {.bans_and_log = true});
}

// Lifting a ban does not make the user a member again, so the bans and the log are reread but the
// member list is not.
Task<void> unban_member(Backend& backend, core::Session& session, const C::UnbanServerMember& command) {
  auto lifted = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::delete_server_ban(api, token, command.server_id, command.user_id);
  });
  if (!lifted) co_return backend.events.send(E::Error{std::move(lifted).error()});
  backend.events.send(E::Notice{common::Error::message("gui-backend-spawn-backend-34")});
  co_await server_moderation_task(session, backend.events, command.server_id, {.bans_and_log = true});
}

Task<void> revoke_invite(Backend& backend, core::Session& session, const C::RevokeServerInvite& command) {
  auto revoked = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    // The invite's id is enough for the node; the command's server_id serves the reread below.
    return core::delete_server_invite(api, token, command.invite_id);
  });
  if (!revoked) co_return backend.events.send(E::Error{std::move(revoked).error()});
  backend.events.send(E::Notice{common::Error::message("gui-backend-spawn-backend-38")});
  // Rereads the invites alone, as the bans are not touched by this request.
  co_await server_moderation_task(session, backend.events, command.server_id, {.invites = true});
}

// This client never limits a server invite's time or uses.
Task<void> create_invite(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  // Both optionals are left empty on purpose: an empty value stands for no limit. The names say
  // which argument is which at the call.
  std::optional<std::string> no_expiry;
  std::optional<std::int32_t> no_limit;
  auto invite = co_await core::create_server_invite(session, server_id, std::move(no_expiry), no_limit);
  if (!invite) co_return backend.events.send(E::Error{std::move(invite).error()});
  // Wraps the node's answer in a join link for this session's node, so the window gets something
  // that can be passed on. It is sent before the invite list is reread and does not depend on that
  // succeeding.
  backend.events.send(E::ServerInviteLink{core::node_link(session, common::LinkKind::Join{*invite}), server_id});
  co_await server_moderation_task(session, backend.events, server_id, {.invites = true});
}

Task<void> decline_request(Backend& backend, core::Session& session, const C::DeclineServerJoinRequest& command) {
  auto declined = co_await core::decline_server_join_request(session, command.server_id, command.request_id);
  if (!declined) co_return backend.events.send(E::Error{std::move(declined).error()});
  backend.events.send(E::Notice{common::Error::message("gui-backend-spawn-backend-29")});
  // The decline has already been reported, so a failed reread is dropped silently and the window
  // keeps its present list.
  if (auto requests = co_await join_requests(session, command.server_id)) {
    backend.events.send(E::ServerJoinRequests{std::move(*requests), command.server_id});
  }
}

}  // namespace

Task<void> refresh_server_members(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  if (auto members = co_await core::list_server_members(session, server_id)) {
    backend.events.send(E::ServerMembers{std::move(*members), server_id});
  }
}

Task<void> run_server_members_command(Backend& backend, BackendCommand& command) {
  // Keeps the session alive across the awaits below. Commands of this group need a signed-in
  // session, since signed_in is dereferenced without a test.
  const std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  // The helpers borrow from the command through references and pointers, so it must outlive this
  // task. A type not matched below is ignored.
  if (auto* load = std::get_if<C::LoadServerMembers>(&command.value)) {
    co_await load_members(backend, session, load->server_id);
  } else if (auto* requests = std::get_if<C::LoadServerJoinRequests>(&command.value)) {
    co_await load_join_requests(backend, session, requests->server_id);
  } else if (auto* add = std::get_if<C::AddServerMember>(&command.value)) {
    co_await add_member(backend, session, *add);
  } else if (auto* kick = std::get_if<C::KickServerMember>(&command.value)) {
    // Built as the variant type that remove_member takes, with Kick as its held kind; the ban
    // branch differs just in this value.
    core::ServerRemoval removal = core::Kick{};
    co_await remove_member(backend, session, kick->server_id, kick->user_id, removal);
  } else if (auto* ban = std::get_if<C::BanServerMember>(&command.value)) {
    // The duration is passed on as the command gave it, with no check or conversion here.
    core::ServerRemoval removal = core::Ban{ban->ban_duration_secs};
    co_await remove_member(backend, session, ban->server_id, ban->user_id, removal);
  } else if (auto* unban = std::get_if<C::UnbanServerMember>(&command.value)) {
    co_await unban_member(backend, session, *unban);
  } else if (auto* moderation = std::get_if<C::LoadServerModeration>(&command.value)) {
    // The order matters in this positional initialisation: bans and log first, then invites. The
    // window chooses which lists it wants.
    const ModerationLists lists{moderation->bans_and_log, moderation->invites};
    co_await server_moderation_task(session, backend.events, moderation->server_id, lists);
  } else if (auto* revoke = std::get_if<C::RevokeServerInvite>(&command.value)) {
    co_await revoke_invite(backend, session, *revoke);
  } else if (auto* invite = std::get_if<C::CreateServerInvite>(&command.value)) {
    co_await create_invite(backend, session, invite->server_id);
  } else if (auto* decline = std::get_if<C::DeclineServerJoinRequest>(&command.value)) {
    co_await decline_request(backend, session, *decline);
  } else if (auto* invite_link = std::get_if<C::OpenInviteLink>(&command.value)) {
    // The server-add window's field: a bare id there is a server invite.
    co_await open_link(session, backend.events, invite_link->link, true);
  } else if (auto* deep_link = std::get_if<C::OpenDeepLink>(&command.value)) {
    // Takes the same path as the invite field with the flag off, so a bare id is not read as a
    // server invite here.
    co_await open_link(session, backend.events, deep_link->link, false);
  }
}

}  // namespace tirna::backend
