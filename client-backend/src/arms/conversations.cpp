/*
 * Carries out the commands about conversations: key packages, invites, user lookup, safety
 * numbers, starting conversations, members, join requests and links. The dispatcher at the end
 * picks one coroutine by the command's alternative and awaits it. Typically a coroutine calls the
 * core, stops with an Error event when that fails, and otherwise sends the result. After a change
 * the affected list is read again and sent, and a failure of that second read stays silent.
 * Nothing is kept here between commands; lasting state belongs to the session and the backend.
 */
#include "arms/conversations.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arms/member_list.hpp"
#include "tasks/key_package_supply.hpp"
#include "tasks/open_link.hpp"
#include "tasks/peer_device_events.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/try.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/requests/sign_in.hpp"
#include "tirna/core/servers/conversation_administration.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/links.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/session/pinned_keys.hpp"
#include "tirna/crypto/safety_number.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;
using C = BackendCommand;

void report(const Backend& backend, common::Error error) { backend.events.send(BackendEvent::Error{std::move(error)}); }

// A notice travels as an error message that holds only a catalogue id.
void notice(const Backend& backend, std::string id) {
  backend.events.send(BackendEvent::Notice{common::Error::message(std::move(id))});
}

// The conversation list, when it can be read: a refresh after a change, whose failure the window
// does not hear of.
Task<void> send_conversations(const Backend& backend, core::Session& session) {
  if (auto listed = co_await core::stored_conversations(session)) {
    backend.events.send(BackendEvent::Conversations{std::move(*listed)});
  }
}

Task<void> refresh_key_packages(Backend& backend, core::Session& session) {
  auto published = co_await publish_key_packages(session, kKeyPackagesPerRefresh);
  if (!published) co_return report(backend, std::move(published).error());
  notice(backend, "gui-backend-spawn-backend-4");
}

Task<void> check_invites(Backend& backend, core::Session& session) {
  auto accepted = co_await core::accept_pending_welcomes(session);
  // Sent before the result is examined, so these events go out even when accepting the welcomes
  // failed.
  send_peer_device_events(backend.events, session);
  if (!accepted) co_return report(backend, std::move(accepted).error());
  if (accepted->empty()) co_return notice(backend, "gui-backend-spawn-backend-5");
  // Reached only with at least one accepted welcome; the list of them is handed on before the
  // conversations and servers are read again.
  co_await replace_used_key_packages(session, *accepted);
  co_await send_conversations(backend, session);
  if (auto servers = co_await core::list_servers(session)) backend.events.send(BackendEvent::Servers{std::move(*servers)});
  notice(backend, "gui-backend-spawn-backend-6");
}

// Never an error: a name on another node does not exist here, and a failed request leaves the
// window's answer as it was.
Task<void> lookup_user(Backend& backend, core::Session& session, const C::LookupUser& command) {
  auto name = core::resolve_username(session, command.query);
  // A name that does not resolve is answered with false, without asking the node.
  if (!name) co_return backend.events.send(BackendEvent::UserLookup{command.query, false});
  auto exists = co_await core::get_identity_exists(session.api(), *name);
  if (exists) backend.events.send(BackendEvent::UserLookup{command.query, *exists});
}

// Has three outcomes: an error when the name does not resolve or the key check fails, an empty
// success when there is no key for the name, and otherwise the number. The peer's address is built
// with this session's own server name.
Task<Result<std::optional<std::string>>> safety_number_with(core::Session& session, std::string_view typed) {
  TIRNA_CO_TRY(auto name, core::resolve_username(session, typed));
  // The pinned key: a key the node swapped in never gets a safety number.
  TIRNA_CO_TRY(auto peer_key, co_await core::checked_identity_key(session, name));
  if (!peer_key) co_return std::nullopt;
  const std::string own_address = core::user_address_text_of(session);
  const std::string peer_address = common::user_address_text(name, session.server_name());
  const crypto::PublicKey own_key = session.identity_public_key();
  // Each address stands directly before the key that belongs to it, the account's own pair first.
  co_return crypto::safety_number(common::as_bytes(own_address), own_key, common::as_bytes(peer_address), *peer_key);
}

Task<void> compute_safety_number(Backend& backend, core::Session& session, const C::ComputeSafetyNumber& command) {
  auto number = co_await safety_number_with(session, command.username);
  if (!number) co_return report(backend, std::move(number).error());
  // The event repeats the name as it was typed, not the resolved form.
  backend.events.send(BackendEvent::SafetyNumber{command.username, std::move(*number)});
}

// The names of a comma-separated list, trimmed, empty pieces left out.
std::vector<std::string> member_names_of(std::string_view text) {
  std::vector<std::string> names;
  // For " ann, ,bob" the pieces are "ann", an empty one that is skipped, and "bob". Without a
  // comma left, substr takes the whole rest as the last piece.
  while (true) {
    const auto comma = text.find(',');
    const std::string_view piece = common::trim_white_space(text.substr(0, comma));
    if (!piece.empty()) names.emplace_back(piece);
    // Must come before the removal below: npos + 1 wraps to 0, which would remove nothing and
    // repeat the last piece for ever.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return names;
}

// One name opens the conversation with that person (an existing one is reused); several start a
// group.
Task<Result<common::Uuid>> start(core::Session& session, const C::StartConversation& command) {
  // Repeated names are not merged, so "ann, ann" counts as two and takes the group path. An empty
  // list takes it too, leaving the core to decide.
  const std::vector<std::string> names = member_names_of(command.member_names);
  if (names.size() == 1) {
    TIRNA_CO_TRY(auto started, co_await core::start_conversation(session, names.front(), command.voice_encrypted));
    co_return started.conversation_id;
  }
  co_return co_await core::start_group_conversation(session, names, command.voice_encrypted);
}

Task<void> start_conversation(Backend& backend, core::Session& session, const C::StartConversation& command) {
  auto started = co_await start(session, command);
  if (!started) co_return report(backend, std::move(started).error());
  // The new conversation's id travels with the list, in the same event, so it is sent only when
  // the list could be read.
  if (auto listed = co_await core::stored_conversations(session)) {
    backend.events.send(BackendEvent::Conversations{std::move(*listed), *started});
  }
}

Task<void> load_members(Backend& backend, core::Session& session, const C::LoadMembers& command) {
  auto sent = co_await send_members(backend.events, session, command.conversation_id);
  if (!sent) report(backend, std::move(sent).error());
}

// Takes the entries by value so that the user names can be moved out instead of copied.
std::vector<core::JoinRequest> join_requests_of(std::vector<core::JoinRequestEntry> entries) {
  std::vector<core::JoinRequest> requests;
  requests.reserve(entries.size());
  for (auto& entry : entries) requests.push_back({entry.id, entry.user_id, std::move(entry.username)});
  return requests;
}

// Returns the failure instead of reporting it, because its callers differ: loading the requests
// reports it, while the refresh after a decline ignores it.
Task<Result<void>> send_join_requests(const Backend& backend, core::Session& session, const common::Uuid& conversation) {
  TIRNA_CO_TRY(auto listed, co_await core::list_join_requests(session, conversation));
  backend.events.send(BackendEvent::JoinRequests{join_requests_of(std::move(listed)), conversation});
  co_return Result<void>{};
}

Task<void> load_join_requests(Backend& backend, core::Session& session, const C::LoadJoinRequests& command) {
  auto sent = co_await send_join_requests(backend, session, command.conversation_id);
  if (!sent) report(backend, std::move(sent).error());
}

Task<void> set_member_role(Backend& backend, core::Session& session, const C::SetMemberRole& command) {
  auto changed = co_await core::set_member_role(session, command.conversation_id, command.user_id, command.role);
  if (!changed) co_return report(backend, std::move(changed).error());
  // The role is already changed here, so the window gets the notice whether or not the member list
  // that follows can be sent.
  notice(backend, "gui-backend-spawn-backend-28");
  (void)co_await send_members(backend.events, session, command.conversation_id);
}

// This client's invites never expire and have no use limit.
Task<void> create_invite(Backend& backend, core::Session& session, const C::CreateConversationInvite& command) {
  auto invite = co_await core::create_conversation_invite(session, command.conversation_id, std::nullopt, std::nullopt);
  if (!invite) co_return report(backend, std::move(invite).error());
  // The window receives a finished link, not the bare invite.
  std::string link = core::node_link(session, common::LinkKind::Conversation{*invite});
  backend.events.send(BackendEvent::ConversationInviteLink{std::move(link), command.conversation_id});
}

Task<void> decline_join_request(Backend& backend, core::Session& session, const C::DeclineJoinRequest& command) {
  auto declined = co_await core::decline_join_request(session, command.conversation_id, command.request_id);
  if (!declined) co_return report(backend, std::move(declined).error());
  // Sent only after the node accepted the decline; the list that follows then replaces the one the
  // window shows.
  notice(backend, "gui-backend-spawn-backend-29");
  (void)co_await send_join_requests(backend, session, command.conversation_id);
}

// The other person of a one-to-one conversation: the only member besides the account.
Task<void> load_conversation_peer(Backend& backend, core::Session& session, const C::LoadConversationPeer& command) {
  auto members = co_await core::conversation_member_usernames(session, command.conversation_id);
  if (!members) co_return report(backend, std::move(members).error());
  std::optional<common::Uuid> peer;
  std::size_t others = 0;
  // Counts everyone but the account and remembers the last one seen. With two members `others`
  // ends at 1 and the peer stands; with four it ends at 3 and the peer is cleared; alone it stays
  // 0 and the peer was never set.
  for (const auto& member : *members) {
    if (member.first == session.user_id()) continue;
    ++others;
    peer = member.first;
  }
  if (others != 1) peer.reset();
  // Sent without a peer as well, so the window gets an answer for groups too.
  backend.events.send(BackendEvent::ConversationPeer{peer, command.conversation_id});
}

}  // namespace

// The branches pass references into `command` to coroutines that suspend, so the command must stay
// alive until this task has finished. An alternative not listed here does nothing.
Task<void> run_conversations_command(Backend& backend, BackendCommand& command) {
  // The loop keeps the session while the arm runs; the reference outlives every step.
  std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  auto& value = command.value;
  if (std::holds_alternative<C::RefreshKeyPackages>(value)) {
    co_await refresh_key_packages(backend, session);
  } else if (std::holds_alternative<C::CheckInvites>(value)) {
    co_await check_invites(backend, session);
  } else if (auto* lookup = std::get_if<C::LookupUser>(&value)) {
    co_await lookup_user(backend, session, *lookup);
  } else if (auto* safety = std::get_if<C::ComputeSafetyNumber>(&value)) {
    co_await compute_safety_number(backend, session, *safety);
  } else if (auto* start = std::get_if<C::StartConversation>(&value)) {
    co_await start_conversation(backend, session, *start);
  } else if (auto* members = std::get_if<C::LoadMembers>(&value)) {
    co_await load_members(backend, session, *members);
  } else if (auto* requests = std::get_if<C::LoadJoinRequests>(&value)) {
    co_await load_join_requests(backend, session, *requests);
  } else if (auto* role = std::get_if<C::SetMemberRole>(&value)) {
    co_await set_member_role(backend, session, *role);
  } else if (auto* invite = std::get_if<C::CreateConversationInvite>(&value)) {
    co_await create_invite(backend, session, *invite);
  } else if (auto* link = std::get_if<C::OpenLink>(&value)) {
    co_await open_link(session, backend.events, link->link, false);
  } else if (auto* decline = std::get_if<C::DeclineJoinRequest>(&value)) {
    co_await decline_join_request(backend, session, *decline);
  } else if (auto* peer = std::get_if<C::LoadConversationPeer>(&value)) {
    co_await load_conversation_peer(backend, session, *peer);
  }
}

}  // namespace tirna::backend
