#pragma once
// What the backend tells the window: every result, notice, error and live change, one alternative
// of BackendEvent each. Its tag is the alternative's position (0 to 73). An event owns all its
// data; only a call room's shared parts are shared with the backend, by reference count.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tirna/backend/media/image.hpp"
#include "tirna/backend/secret_text.hpp"
#include "tirna/backend/variant_tag.hpp"
#include "tirna/common/error.hpp"
#include "tirna/link_preview/payload.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/store/records.hpp"
#include "tirna/core/wire/devices.hpp"
#include "tirna/core/wire/members.hpp"
#include "tirna/core/wire/moderation.hpp"
#include "tirna/core/wire/server_content.hpp"
#include "tirna/core/wire/servers.hpp"
#include "tirna/core/wire/sign_in.hpp"

namespace tirna::core::video {
class CaptureState;
}

namespace tirna::backend {

// A text the window shows: a catalogue message with its arguments, rendered in the language
// current when it is shown (text()), or a plain text. Failures keep the error they came from, so
// the window tells them apart by id() and finds typed details beneath.
using ShownText = common::Error;

// The own-message marker that begins the display text of the signed-in user's own messages.
inline constexpr std::string_view kOwnMarker = "(вы) ";

// One shown message. `own` is decided by the sender id alone: a text of someone else that begins
// with the marker stays theirs.
struct DisplayEntry {
  std::int64_t message_id = 0;
  std::string text;
  bool own = false;
  bool operator==(const DisplayEntry&) const = default;
};

struct MessageTime {
  std::int64_t message_id = 0;
  std::string created_at;  // as stored
  bool operator==(const MessageTime&) const = default;
};

// A conversation member without the display name, which goes to the display-name cache instead.
struct ConversationMember {
  std::string username;
  common::Uuid user_id;
  std::string role;
  bool operator==(const ConversationMember&) const = default;
};

struct ChannelEntry {
  std::string name;
  common::Uuid id;
  bool is_private = false;
  bool operator==(const ChannelEntry&) const = default;
};

// Another device's request for the history, with the code to compare on both screens.
struct HistoryTransferRequest {
  std::string device_name;
  common::Uuid id;
  std::string code;
  bool operator==(const HistoryTransferRequest&) const = default;
};

// The node administrator's view: the six answers as JSON texts.
struct NodeAdminData {
  std::string stats;
  std::string health;
  std::string settings;
  std::string invites;
  std::string users;
  std::string reports;
};

// One participant of a running call room, as the room reports it.
struct RoomParticipant {
  common::Uuid user_id;
  float level = 0;  // 0 when the room has none for the user
  float gain = 1;
  bool heard_recently = false;
};

// The remote video of a running call room, shared with the room; defined with the call rooms.
class RoomVideos;

struct BackendEvent {
  using Uuid = common::Uuid;

  struct LoggedIn {
    std::vector<core::StoredConversation> conversations;
    std::string username;
    std::string address;  // the user's address on the node: name, "@", the node's name
    Uuid user_id;
  };
  struct NodeInfo {
    std::string address;  // as given in the command
    std::optional<core::NodeInfo> info;  // none when the node could not be asked or its answer read
  };
  struct Registered {
    SecretText recovery_phrase;
    std::vector<core::StoredConversation> conversations;
    std::string username;
    std::string address;
    Uuid user_id;
  };
  struct UsernameTaken {};
  struct LoginFailed {
    ShownText message;
  };
  struct Notice {
    ShownText text;
  };
  struct Error {
    ShownText text;
  };
  struct UserLookup {
    std::string username;
    bool found = false;
  };
  struct Conversations {
    std::vector<core::StoredConversation> conversations;
    // The conversation a StartConversation started or found: the window opens it.
    std::optional<Uuid> started{};
  };
  struct RemovedFromConversation {
    std::vector<Uuid> conversation_ids;
  };
  struct Messages {
    std::vector<DisplayEntry> entries;
    Uuid conversation_id;
    bool mentions_me = false;
  };
  struct History {
    std::vector<DisplayEntry> entries;
    Uuid conversation_id;
  };
  struct MessageTimes {
    std::vector<MessageTime> times;
    Uuid conversation_id;
  };
  struct RecentUsers {
    std::vector<Uuid> user_ids;  // ascending by their bytes
    Uuid conversation_id;
  };
  struct RoomStatus {
    std::optional<bool> encrypted;  // none: not known yet, or no room
    Uuid conversation_id;
  };
  struct VoiceUnencryptedConversations {
    std::vector<Uuid> conversation_ids;
  };
  struct CallEncryption {
    bool encrypted = true;
    Uuid conversation_id;
  };
  struct CallEncryptionNote {
    Uuid conversation_id;
    std::int64_t message_id = 0;
    Uuid sender_id;
    bool encrypted = true;
  };
  struct IncomingCall {
    Uuid conversation_id;
  };
  struct RoomJoined {
    std::shared_ptr<RoomVideos> videos;
    std::shared_ptr<core::video::CaptureState> camera;
    std::shared_ptr<core::video::CaptureState> screen;
    Uuid conversation_id;
  };
  struct RoomUpdate {
    std::vector<RoomParticipant> participants;
    Uuid conversation_id;
    float metric = 0;
  };
  struct RoomClosed {
    std::optional<ShownText> reason;  // none when the room ended normally
    Uuid conversation_id;
  };
  struct Members {
    std::vector<ConversationMember> members;
    Uuid conversation_id;
  };
  struct DisplayNames {
    std::unordered_map<Uuid, std::string> names;
  };
  struct MyDisplayName {
    std::optional<std::string> display_name;
  };
  struct DisplayNamesResolved {
    std::map<std::string, std::string> names;
  };
  struct SafetyNumber {
    std::string username;
    std::optional<std::string> safety_number;
  };
  struct JoinRequests {
    std::vector<core::JoinRequest> requests;
    Uuid conversation_id;
  };
  struct ConversationInviteLink {
    std::optional<std::string> link;
    Uuid conversation_id;
  };
  struct Servers {
    std::vector<core::ServerSummary> servers;
  };
  struct Channels {
    std::vector<ChannelEntry> channels;
    Uuid server_id;
  };
  struct ChannelCategories {
    std::vector<core::Category> categories;
    std::unordered_map<Uuid, Uuid> channel_categories;  // channel id to category id
    Uuid server_id;
  };
  struct NodeAdmin {
    std::optional<NodeAdminData> admin;  // present only when the user administers the node
  };
  struct AdminResponse {
    std::optional<std::string> response;
  };
  struct SlowModes {
    std::unordered_map<Uuid, std::uint32_t> slow_modes;  // channel id to seconds
    Uuid server_id;
  };
  struct ServerEmojis {
    std::vector<core::ServerEmoji> emojis;
    Uuid server_id;
  };
  struct ServerStickers {
    std::vector<core::ServerEmoji> stickers;
    Uuid server_id;
  };
  struct EmojiImage {
    std::optional<DecodedImage> image;
    Uuid emoji_id;
  };
  struct StickerImage {
    std::optional<DecodedImage> image;
    Uuid sticker_id;
  };
  struct ServerCreated {
    std::string name;
    std::string channel_name;
    Uuid server_id;
    Uuid channel_id;
  };
  struct ChannelCreated {
    std::string name;
    Uuid server_id;
    Uuid channel_id;
    bool is_private = false;
  };
  struct ServerMembers {
    std::vector<core::ServerMember> members;
    Uuid server_id;
  };
  struct ServerRoles {
    std::vector<core::ServerRoleInfo> roles;
    Uuid server_id;
  };
  struct ServerJoinRequests {
    std::vector<core::JoinRequest> requests;
    Uuid server_id;
  };
  struct ServerInviteLink {
    std::optional<std::string> link;
    Uuid server_id;
  };
  struct ServerModeration {
    std::optional<std::vector<core::ServerBan>> bans;  // none: not asked for, or its request failed
    std::optional<std::vector<core::ModLogEntry>> mod_log;
    std::optional<std::vector<core::ServerInviteInfo>> invites;
    Uuid server_id;
  };
  struct UserAvatar {
    std::optional<DecodedImage> image;  // none: no avatar
    Uuid user_id;
  };
  struct ServerAvatar {
    std::optional<DecodedImage> image;
    Uuid server_id;
  };
  struct ConversationPeer {
    std::optional<Uuid> peer;
    Uuid conversation_id;
  };
  struct PinnedMessage {
    std::optional<std::int64_t> message_id;
    Uuid conversation_id;
  };
  struct Reaction {
    std::string emoji;
    Uuid conversation_id;
    std::int64_t message_id = 0;
    Uuid user_id;
    bool add = true;
  };
  struct Typing {
    std::vector<Uuid> user_ids;
    Uuid conversation_id;
  };
  struct Presence {
    std::vector<Uuid> user_ids;
    Uuid conversation_id;
  };
  struct NotificationLevels {
    std::unordered_map<Uuid, std::string> levels;
  };
  struct DoNotDisturb {
    std::optional<std::string> until;
  };
  struct BlockedUsers {
    std::vector<core::BlockedUser> users;
  };
  struct Devices {
    std::vector<core::MyDevice> devices;
    Uuid current_device_id;
  };
  struct HistoryTransfers {
    std::vector<HistoryTransferRequest> requests;
  };
  struct PeerNewDevice {
    std::string username;
    Uuid conversation_id;
    bool own_account = false;
  };
  struct PeerKeyChanged {
    std::string username;
    Uuid conversation_id;
  };
  struct PasswordChanged {
    std::optional<ShownText> error;  // none: changed
  };
  struct AccountDeleted {
    std::optional<ShownText> error;
  };
  struct AccountKeyChanged {};
  struct HistoryTransferStatus {
    std::optional<ShownText> text;
    bool settled = false;
  };
  struct HistoryOffer {};
  struct HistoriesReset {};
  struct MessageSender {
    Uuid conversation_id;
    Uuid sender_id;
    std::int64_t message_id = 0;
  };
  struct MessageEdited {
    std::string text;  // the new display text, marked when the edit is own
    Uuid conversation_id;
    std::int64_t message_id = 0;
    Uuid editor_id;
    bool own = false;
  };
  struct LinkPreview {
    link_preview::Preview preview;
    Uuid conversation_id;
    std::int64_t message_id = 0;  // the message the preview belongs to
    Uuid sender_id;
  };
  struct MessageDeleted {
    Uuid conversation_id;
    Uuid deleter_id;
    std::int64_t message_id = 0;
  };
  struct ReportSent {};
  struct Reports {
    std::vector<core::Report> reports;
    Uuid server_id;
  };
  struct ModeratedDeletes {
    std::vector<std::int64_t> message_ids;
    Uuid conversation_id;
  };
  struct ReplyLink {
    Uuid conversation_id;
    std::int64_t reply_id = 0;
    std::int64_t target_id = 0;
  };
  // An edit, deletion or reaction of the user's that did not go out: the window takes back what
  // it showed before the answer and says why.
  struct ChangeRefused {
    enum class Kind : std::uint8_t { Edit, Delete, Reaction };
    Kind kind = Kind::Edit;
    Uuid conversation_id;
    std::int64_t message_id = 0;
    std::string text;  // the edit's new text, or the reaction's emoji
    bool add = false;  // the reaction was being given
    ShownText reason;
  };

  using Variant = std::variant<
      LoggedIn, NodeInfo, Registered, UsernameTaken, LoginFailed, Notice, Error, UserLookup, Conversations,
      RemovedFromConversation, Messages, History, MessageTimes, RecentUsers, RoomStatus,
      VoiceUnencryptedConversations, CallEncryption, CallEncryptionNote, IncomingCall, RoomJoined, RoomUpdate,
      RoomClosed, Members, DisplayNames, MyDisplayName, DisplayNamesResolved, SafetyNumber, JoinRequests,
      ConversationInviteLink, Servers, Channels, ChannelCategories, NodeAdmin, AdminResponse, SlowModes, ServerEmojis,
      ServerStickers, EmojiImage, StickerImage, ServerCreated, ChannelCreated, ServerMembers, ServerRoles,
      ServerJoinRequests, ServerInviteLink, ServerModeration, UserAvatar, ServerAvatar, ConversationPeer,
      PinnedMessage, Reaction, Typing, Presence, NotificationLevels, DoNotDisturb, BlockedUsers, Devices,
      HistoryTransfers, PeerNewDevice, PeerKeyChanged, PasswordChanged, AccountDeleted, AccountKeyChanged,
      HistoryTransferStatus, HistoryOffer, HistoriesReset, MessageSender, MessageEdited, LinkPreview,
      MessageDeleted, ReportSent, Reports, ModeratedDeletes, ReplyLink, ChangeRefused>;

  Variant value;

  template <class Event>
    requires std::is_constructible_v<Variant, Event&&> && (!std::is_same_v<std::decay_t<Event>, BackendEvent>)
  BackendEvent(Event&& event) : value(std::forward<Event>(event)) {}

  std::size_t tag() const noexcept { return value.index(); }
  template <class Event>
  bool is() const noexcept {
    return std::holds_alternative<Event>(value);
  }
  // The event as `Event`; null when it is another one.
  template <class Event>
  const Event* as() const noexcept {
    return std::get_if<Event>(&value);
  }
};

// The tag of event type E.
template <class E>
inline constexpr std::size_t event_tag = variant_tag<E, BackendEvent::Variant>;

inline constexpr std::size_t kEventCount = std::variant_size_v<BackendEvent::Variant>;
static_assert(kEventCount == 75);
static_assert(event_tag<BackendEvent::LoggedIn> == 0);
static_assert(event_tag<BackendEvent::Error> == 6);
static_assert(event_tag<BackendEvent::Messages> == 10);
static_assert(event_tag<BackendEvent::RoomClosed> == 21);
static_assert(event_tag<BackendEvent::Servers> == 29);
static_assert(event_tag<BackendEvent::ServerModeration> == 45);
static_assert(event_tag<BackendEvent::Reaction> == 50);
static_assert(event_tag<BackendEvent::HistoryTransfers> == 57);
static_assert(event_tag<BackendEvent::MessageSender> == 66);
static_assert(event_tag<BackendEvent::ReplyLink> == 73);
static_assert(event_tag<BackendEvent::ChangeRefused> == 74);

}  // namespace tirna::backend
