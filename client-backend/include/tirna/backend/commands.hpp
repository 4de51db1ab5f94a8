#pragma once
// The window's requests to the backend. A command is one alternative of BackendCommand; its tag
// is the alternative's position (0 to 96), which the tables of the backend's families use.
// The backend answers a command only with events (events.hpp), never with a result.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tirna/backend/secret_text.hpp"
#include "tirna/backend/variant_tag.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/wire/file_ref.hpp"

namespace tirna::backend {

// How LoginWithSecret's secret is to be read.
enum class SecretKind : std::uint8_t { password = 0, phrase = 1 };

struct BackendCommand {
  using Uuid = common::Uuid;
  using Path = std::filesystem::path;

  // Sign-in (no session needed).
  struct Login {
    std::string node_address;
    Path profile_dir;
    std::string username;  // as typed
  };
  struct Register {
    std::string node_address;
    Path profile_dir;
    std::string username;
    std::optional<std::string> invite;  // a node invite code; none when the field was left empty
  };
  struct LoginWithSecret {
    SecretKind kind = SecretKind::password;
    SecretText secret;  // the password, or the recovery phrase
    std::string node_address;
    Path profile_dir;
    std::string username;
    std::optional<std::string> invite;
  };

  // Conversations.
  struct RefreshKeyPackages {};
  struct CheckInvites {};
  struct LookupUser {
    std::string query;
  };
  struct ComputeSafetyNumber {
    std::string username;
  };
  struct StartConversation {
    std::string member_names;  // one name, or several separated by commas for a group
    bool voice_encrypted = true;
  };

  // Messages and files.
  struct SendMessage {
    Uuid conversation;
    std::string text;
    std::optional<std::int64_t> reply_to;
    bool link_preview = false;  // the user's setting for previews of links in own messages
  };
  struct SendPhoto {
    Uuid conversation;
    Path path;
  };
  struct SendPastedImage {
    Uuid conversation;
    common::Bytes rgba;  // 4 bytes per pixel, rows from the top
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  struct SendFile {
    Uuid conversation;
    Path path;
  };
  struct SendVoiceMessage {
    Uuid conversation;
    std::vector<std::int16_t> samples;  // 48 kHz mono
  };
  struct ForwardMessage {
    Uuid target;  // nil: the saved-messages conversation, made first
    std::string text;  // the forwarded payload as stored
    std::string from;  // the original author's name; may be empty
    Uuid source;
    std::optional<Uuid> original_sender;
  };
  struct CancelFileSend {
    Uuid transfer_id;
  };
  struct DownloadFile {
    core::FileRef file;
  };
  struct PeriodicSync {};

  // Calls.
  struct JoinRoom {
    Uuid conversation;
  };
  struct SetCallEncryption {
    bool encrypted = true;
    Uuid conversation;
  };
  struct SetServerVoiceDefault {
    bool encrypted = true;
    Uuid server;
  };
  struct LeaveRoom {};
  struct SetMuted {
    bool muted = false;
  };
  struct SetDeafened {
    bool deafened = false;
  };
  struct SetCamera {
    bool on = false;
  };
  struct SetScreenShare {
    bool sharing = false;
  };
  struct SetPeerVolume {
    Uuid user;
    float gain = 1.0f;
  };

  // Members, display names, join requests and links.
  struct LoadMembers {
    Uuid conversation_id;
  };
  struct SetDisplayName {
    std::string name;
  };
  struct ResolveDisplayNames {
    std::vector<std::string> titles;
  };
  struct LoadJoinRequests {
    Uuid conversation_id;
  };
  struct AddMember {
    std::string username;
    Uuid conversation_id;
    // Approving a join request: the name this user's request carries now is added, not the one
    // shown, since a name freed after a deletion may name another account by then.
    std::optional<Uuid> requester = std::nullopt;
  };
  struct RemoveMember {
    Uuid conversation_id;
    Uuid user_id;
  };
  struct SetMemberRole {
    std::string role;  // "moderator" or "member"
    Uuid conversation_id;
    Uuid user_id;
  };
  struct CreateConversationInvite {
    Uuid conversation_id;
  };
  struct OpenLink {
    std::string link;
  };
  struct DeclineJoinRequest {
    Uuid conversation_id;
    std::int64_t request_id = 0;
  };
  struct FetchNodeInfo {
    std::string node_address;
  };

  // Servers and channels.
  struct CreateServer {
    std::string name;
    std::optional<std::string> first_channel_name;
  };
  struct RefreshServers {};
  struct OpenServer {
    Uuid server_id;
  };
  struct ProbeNodeAdmin {};
  struct AdminRequest {
    std::string method;  // such as "PUT" or "POST"
    std::string path;    // appended to the node's API base, such as "/admin/settings"
    std::optional<std::string> body;  // a JSON value as text
  };
  struct SetSlowMode {
    Uuid server_id;
    Uuid channel_id;
    std::uint32_t seconds = 0;
  };
  struct FetchEmojiImage {
    Uuid emoji_id;
  };
  struct FetchStickerImage {
    Uuid sticker_id;
  };
  struct CreateChannel {
    std::string name;
    Uuid server_id;
    bool is_private = false;
    bool voice_encrypted = true;
  };

  // Server members, bans, moderation lists and invites.
  struct LoadServerMembers {
    Uuid server_id;
  };
  struct LoadServerJoinRequests {
    Uuid server_id;
  };
  struct AddServerMember {
    std::string username;
    Uuid server_id;
  };
  struct KickServerMember {
    Uuid server_id;
    Uuid user_id;
  };
  struct BanServerMember {
    std::optional<std::int64_t> ban_duration_secs;  // none: the ban has no end
    Uuid server_id;
    Uuid user_id;
  };
  struct UnbanServerMember {
    Uuid server_id;
    Uuid user_id;
  };
  struct LoadServerModeration {
    bool bans_and_log = false;
    bool invites = false;
    Uuid server_id;
  };
  struct RevokeServerInvite {
    Uuid server_id;
    Uuid invite_id;
  };

  // Server roles, ownership, leaving and deleting.
  struct LeaveServer {
    Uuid server_id;
  };
  struct TransferServerOwnership {
    Uuid server_id;
    Uuid user_id;
  };
  struct DeleteServer {
    Uuid server_id;
  };
  struct SetServerMemberRole {
    Uuid server_id;
    Uuid user_id;
    Uuid role_id;
  };
  struct LoadServerRoles {
    Uuid server_id;
  };
  struct CreateServerRole {
    std::string name;
    Uuid server_id;
    std::uint32_t permissions = 0;  // the role's rights as a bit set
    std::int32_t rank = 0;
  };
  struct DeleteServerRole {
    Uuid server_id;
    Uuid role_id;
  };
  struct CreateServerInvite {
    Uuid server_id;
  };
  struct OpenInviteLink {
    std::string link;
  };
  struct OpenDeepLink {
    std::string link;
  };
  struct DeclineServerJoinRequest {
    Uuid server_id;
    std::int64_t request_id = 0;
  };

  // Avatars and the conversation peer.
  struct FetchUserAvatar {
    Uuid user_id;
  };
  struct FetchServerAvatar {
    Uuid server_id;
  };
  struct LoadConversationPeer {
    Uuid conversation_id;
  };
  struct SetAvatar {
    Path path;
  };
  struct RemoveAvatar {};
  struct SetServerAvatar {
    Uuid server_id;
    Path path;
  };
  struct RemoveServerAvatar {
    Uuid server_id;
  };

  // Pins, reports and moderated deletes.
  struct LoadPinnedMessage {
    Uuid conversation_id;
  };
  struct SendReport {
    std::string text;
    Uuid conversation_id;
    std::int64_t message_id = 0;
  };
  struct LoadReports {
    Uuid server_id;
  };
  struct ResolveReport {
    bool delete_message = false;
    Uuid conversation_id;
    std::int64_t message_id = 0;
    std::string resolution;  // "deleted" or "dismissed"
    Uuid server_id;
    std::int64_t report_id = 0;
  };
  struct LoadModeratedDeletes {
    Uuid conversation_id;
  };
  struct ModerateDeleteMessage {
    Uuid server_id;
    Uuid conversation_id;
    std::int64_t message_id = 0;
  };
  struct PinMessage {
    Uuid conversation_id;
    std::int64_t message_id = 0;
  };
  struct UnpinMessage {
    Uuid conversation_id;
  };

  // Reactions, edits, deletions and activity.
  struct SendReaction {
    Uuid conversation;
    std::int64_t message_id = 0;
    std::string emoji;
    bool add = true;
  };
  struct EditMessage {
    Uuid conversation;
    std::int64_t message_id = 0;
    std::string text;
  };
  struct DeleteMessage {
    Uuid conversation;
    std::int64_t message_id = 0;
  };
  struct SendTyping {
    Uuid conversation;
  };
  struct PollActivity {
    Uuid conversation;
  };

  // Notifications, do-not-disturb and blocks.
  struct SetNotificationLevel {
    Uuid conversation_id;
    std::string level;  // "all", "mentions" or "none"
  };
  struct SetDoNotDisturb {
    std::optional<std::string> until;  // RFC 3339; none switches it off
  };
  struct LoadBlockedUsers {};
  struct BlockUser {
    std::string username;
  };
  struct UnblockUser {
    Uuid user_id;
  };

  // Devices, history transfer and the account.
  struct LoadDevices {};
  struct RevokeDevice {
    Uuid device_id;
  };
  struct RequestHistoryTransfer {};
  struct DismissHistoryOffer {};
  struct ApproveHistoryTransfer {
    Uuid transfer_id;
  };
  struct ChangePassword {
    SecretText current_secret;  // the current password or recovery phrase
    SecretText new_password;
  };
  struct DeleteAccount {
    SecretText current_secret;
  };

  using Variant = std::variant<
      Login, Register, LoginWithSecret, RefreshKeyPackages, CheckInvites, LookupUser, ComputeSafetyNumber,
      StartConversation, SendMessage, SendPhoto, SendPastedImage, SendFile, SendVoiceMessage, ForwardMessage,
      CancelFileSend, DownloadFile, PeriodicSync, JoinRoom, SetCallEncryption, SetServerVoiceDefault, LeaveRoom,
      SetMuted, SetDeafened, SetCamera, SetScreenShare, SetPeerVolume, LoadMembers, SetDisplayName,
      ResolveDisplayNames, LoadJoinRequests, AddMember, RemoveMember, SetMemberRole, CreateConversationInvite,
      OpenLink, DeclineJoinRequest, FetchNodeInfo, CreateServer, RefreshServers, OpenServer, ProbeNodeAdmin,
      AdminRequest, SetSlowMode, FetchEmojiImage, FetchStickerImage, CreateChannel, LoadServerMembers,
      LoadServerJoinRequests, AddServerMember, KickServerMember, BanServerMember, UnbanServerMember,
      LoadServerModeration, RevokeServerInvite, LeaveServer, TransferServerOwnership, DeleteServer,
      SetServerMemberRole, LoadServerRoles, CreateServerRole, DeleteServerRole, CreateServerInvite, OpenInviteLink,
      OpenDeepLink, DeclineServerJoinRequest, FetchUserAvatar, FetchServerAvatar, LoadConversationPeer, SetAvatar,
      RemoveAvatar, SetServerAvatar, RemoveServerAvatar, LoadPinnedMessage, SendReport, LoadReports, ResolveReport,
      LoadModeratedDeletes, ModerateDeleteMessage, PinMessage, UnpinMessage, SendReaction, EditMessage,
      DeleteMessage, SendTyping, PollActivity, SetNotificationLevel, SetDoNotDisturb, LoadBlockedUsers, BlockUser,
      UnblockUser, LoadDevices, RevokeDevice, RequestHistoryTransfer, DismissHistoryOffer, ApproveHistoryTransfer,
      ChangePassword, DeleteAccount>;

  Variant value;

  template <class Command>
    requires std::is_constructible_v<Variant, Command&&> && (!std::is_same_v<std::decay_t<Command>, BackendCommand>)
  BackendCommand(Command&& command) : value(std::forward<Command>(command)) {}

  std::size_t tag() const noexcept { return value.index(); }
};

// The tag of command type C.
template <class C>
inline constexpr std::size_t command_tag = variant_tag<C, BackendCommand::Variant>;

inline constexpr std::size_t kCommandCount = std::variant_size_v<BackendCommand::Variant>;
static_assert(kCommandCount == 97);
static_assert(command_tag<BackendCommand::Login> == 0);
static_assert(command_tag<BackendCommand::SendMessage> == 8);
static_assert(command_tag<BackendCommand::PeriodicSync> == 16);
static_assert(command_tag<BackendCommand::LeaveRoom> == 20 && command_tag<BackendCommand::SetPeerVolume> == 25);
static_assert(command_tag<BackendCommand::FetchNodeInfo> == 36);
static_assert(command_tag<BackendCommand::LoadConversationPeer> == 67);
static_assert(command_tag<BackendCommand::SendReaction> == 80);
static_assert(command_tag<BackendCommand::DeleteAccount> == 96);

}  // namespace tirna::backend
