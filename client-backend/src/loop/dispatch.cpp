/*
 * Finds the family of a command from its tag, checks that what the command needs is there, and
 * awaits that family's handler. The type lists in family_of decide the route, and run_command uses
 * the result both for the session check and for the switch. Room controls belong to the calls
 * family but are checked against the running room instead of the session. The command is held by
 * value in the coroutine, so it lives until the awaited handler has finished.
 */
#include "loop/dispatch.hpp"

#include "arms/account.hpp"
#include "arms/calls.hpp"
#include "arms/conversations.hpp"
#include "arms/devices.hpp"
#include "arms/files.hpp"
#include "arms/history_transfer.hpp"
#include "arms/membership.hpp"
#include "arms/messages.hpp"
#include "arms/node_admin.hpp"
#include "arms/notifications_and_blocks.hpp"
#include "arms/pins_and_reports.hpp"
#include "arms/profiles.hpp"
#include "arms/server_members.hpp"
#include "arms/server_roles.hpp"
#include "arms/servers.hpp"
#include "arms/sign_in.hpp"
#include "arms/sync.hpp"

namespace tirna::backend {
namespace {

using C = BackendCommand;

// Folds the list into one chain of comparisons: is_one_of<C::AddMember, C::RemoveMember>(tag) is
// true when the tag equals either type's command_tag, and stops at the first match.
template <class... Commands>
constexpr bool is_one_of(std::size_t tag) noexcept {
  return ((tag == command_tag<Commands>) || ...);
}

}  // namespace

// This list is used twice: by family_of to route to the calls family and by run_command to choose
// the room check. A control left out of it would be checked for a session instead.
bool is_room_control(std::size_t tag) noexcept {
  return is_one_of<C::LeaveRoom, C::SetMuted, C::SetDeafened, C::SetCamera, C::SetScreenShare, C::SetPeerVolume>(tag);
}

// Returns at the first list that holds the tag. No command type stands in two lists, so the order
// of the tests does not change the result; keep it so when adding one.
Family family_of(std::size_t tag) noexcept {
  if (is_one_of<C::Login, C::Register, C::LoginWithSecret, C::FetchNodeInfo>(tag)) return Family::sign_in;
  if (is_one_of<C::SendMessage, C::ForwardMessage, C::SendReaction, C::EditMessage, C::DeleteMessage, C::SendTyping,
                C::PollActivity>(tag)) {
    return Family::messages;
  }
  if (is_one_of<C::SendPhoto, C::SendPastedImage, C::SendFile, C::SendVoiceMessage, C::CancelFileSend,
                C::DownloadFile>(tag)) {
    return Family::files;
  }
  if (is_one_of<C::PeriodicSync>(tag)) return Family::sync;
  // The three commands named here share the family with the room controls, but run_command asks
  // them for a session, not for a room.
  if (is_one_of<C::JoinRoom, C::SetCallEncryption, C::SetServerVoiceDefault>(tag) || is_room_control(tag)) {
    return Family::calls;
  }
  if (is_one_of<C::RefreshKeyPackages, C::CheckInvites, C::LookupUser, C::ComputeSafetyNumber, C::StartConversation,
                C::LoadMembers, C::LoadJoinRequests, C::SetMemberRole, C::CreateConversationInvite, C::OpenLink,
                C::DeclineJoinRequest, C::LoadConversationPeer>(tag)) {
    return Family::conversations;
  }
  // Only adding and removing a member go here; LoadMembers and SetMemberRole were already matched
  // as conversations.
  if (is_one_of<C::AddMember, C::RemoveMember>(tag)) return Family::membership;
  if (is_one_of<C::CreateServer, C::RefreshServers, C::OpenServer, C::SetSlowMode, C::FetchEmojiImage,
                C::FetchStickerImage, C::CreateChannel>(tag)) {
    return Family::servers;
  }
  if (is_one_of<C::ProbeNodeAdmin, C::AdminRequest>(tag)) return Family::node_admin;
  if (is_one_of<C::LoadServerMembers, C::LoadServerJoinRequests, C::AddServerMember, C::KickServerMember,
                C::BanServerMember, C::UnbanServerMember, C::LoadServerModeration, C::RevokeServerInvite,
                C::CreateServerInvite, C::OpenInviteLink, C::OpenDeepLink, C::DeclineServerJoinRequest>(tag)) {
    return Family::server_members;
  }
  // Leaving, transferring and deleting a server are routed here and not to Family::servers, and
  // SetServerMemberRole comes here rather than to the server members.
  if (is_one_of<C::LeaveServer, C::TransferServerOwnership, C::DeleteServer, C::SetServerMemberRole,
                C::LoadServerRoles, C::CreateServerRole, C::DeleteServerRole>(tag)) {
    return Family::server_roles;
  }
  if (is_one_of<C::SetDisplayName, C::ResolveDisplayNames, C::FetchUserAvatar, C::FetchServerAvatar, C::SetAvatar,
                C::RemoveAvatar, C::SetServerAvatar, C::RemoveServerAvatar>(tag)) {
    return Family::profiles;
  }
  if (is_one_of<C::LoadPinnedMessage, C::SendReport, C::LoadReports, C::ResolveReport, C::LoadModeratedDeletes,
                C::ModerateDeleteMessage, C::PinMessage, C::UnpinMessage>(tag)) {
    return Family::pins_and_reports;
  }
  if (is_one_of<C::SetNotificationLevel, C::SetDoNotDisturb, C::LoadBlockedUsers, C::BlockUser, C::UnblockUser>(tag)) {
    return Family::notifications_and_blocks;
  }
  if (is_one_of<C::LoadDevices, C::RevokeDevice>(tag)) return Family::devices;
  if (is_one_of<C::RequestHistoryTransfer, C::DismissHistoryOffer, C::ApproveHistoryTransfer>(tag)) {
    return Family::history_transfer;
  }
  // Also the route of any command type named in no list above: a new command that is not added to
  // one still compiles and ends up in the account handler.
  return Family::account;
}

platform::async::Task<void> run_command(Backend& backend, BackendCommand command) {
  const Family family = family_of(command.tag());
  // Tested before the session, so the two checks exclude each other: SetMuted with a running room
  // goes through even when no session is signed in, while JoinRoom without a session is dropped.
  if (is_room_control(command.tag())) {
    if (!backend.call.room) co_return;
  } else if (family != Family::sign_in && backend.session() == nullptr) {
    // Sign-in commands are exempt, since they must run while no session exists yet.
    co_return;
  }
  // Has no default case, so a compiler that warns about unhandled enum values can point out a
  // Family added without a handler.
  switch (family) {
    case Family::sign_in: co_await run_sign_in_command(backend, command); break;
    case Family::messages: co_await run_messages_command(backend, command); break;
    case Family::files: co_await run_files_command(backend, command); break;
    case Family::sync: co_await run_sync_command(backend, command); break;
    case Family::calls: co_await run_calls_command(backend, command); break;
    case Family::conversations: co_await run_conversations_command(backend, command); break;
    case Family::membership: co_await run_membership_command(backend, command); break;
    case Family::servers: co_await run_servers_command(backend, command); break;
    case Family::node_admin: co_await run_node_admin_command(backend, command); break;
    case Family::server_members: co_await run_server_members_command(backend, command); break;
    case Family::server_roles: co_await run_server_roles_command(backend, command); break;
    case Family::profiles: co_await run_profiles_command(backend, command); break;
    case Family::pins_and_reports: co_await run_pins_and_reports_command(backend, command); break;
    case Family::notifications_and_blocks: co_await run_notifications_and_blocks_command(backend, command); break;
    case Family::devices: co_await run_devices_command(backend, command); break;
    case Family::history_transfer: co_await run_history_transfer_command(backend, command); break;
    case Family::account: co_await run_account_command(backend, command); break;
  }
}

}  // namespace tirna::backend
