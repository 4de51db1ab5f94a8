#pragma once
// The events of the signed-in window, one overload per event kind, grouped by file: account and
// status (account_events.cpp), conversations and messages (conversation_events.cpp), calls
// (call_events.cpp), servers, administration and pictures (server_events.cpp). Every event kind has
// its overload: drain_events.cpp checks that at compile time, so a new kind cannot be dropped unseen.

#include <type_traits>
#include <utility>

#include "app/app.hpp"
#include "tirna/backend/events.hpp"

namespace tirna::gui {

struct MainContext {
  App& app;
  UiState& state;
  // Cleared by an event that left everything shown as it was (an answer repeating what the state
  // holds), so that it draws no frame.
  bool shown_changed = true;
};

using Ev = backend::BackendEvent;

// Puts `value` into `field`; false when it held that already.
template <class T>
bool replace(T& field, std::type_identity_t<T> value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

// Sign-in answers belong to the login screen: one that comes late is dropped.
void apply(MainContext& c, Ev::LoggedIn&& e);
void apply(MainContext& c, Ev::Registered&& e);
void apply(MainContext& c, Ev::UsernameTaken&& e);
void apply(MainContext& c, Ev::LoginFailed&& e);

void apply(MainContext& c, Ev::NodeInfo&& e);
void apply(MainContext& c, Ev::Notice&& e);
void apply(MainContext& c, Ev::Error&& e);
void apply(MainContext& c, Ev::ReportSent&& e);
void apply(MainContext& c, Ev::UserLookup&& e);
void apply(MainContext& c, Ev::DisplayNames&& e);
void apply(MainContext& c, Ev::MyDisplayName&& e);
void apply(MainContext& c, Ev::DisplayNamesResolved&& e);
void apply(MainContext& c, Ev::SafetyNumber&& e);
void apply(MainContext& c, Ev::BlockedUsers&& e);
void apply(MainContext& c, Ev::DoNotDisturb&& e);
void apply(MainContext& c, Ev::Devices&& e);
void apply(MainContext& c, Ev::HistoryTransfers&& e);
void apply(MainContext& c, Ev::HistoryTransferStatus&& e);
void apply(MainContext& c, Ev::HistoryOffer&& e);
void apply(MainContext& c, Ev::HistoriesReset&& e);
void apply(MainContext& c, Ev::PasswordChanged&& e);
void apply(MainContext& c, Ev::AccountDeleted&& e);
void apply(MainContext& c, Ev::AccountKeyChanged&& e);

void apply(MainContext& c, Ev::Conversations&& e);
void apply(MainContext& c, Ev::RemovedFromConversation&& e);
void apply(MainContext& c, Ev::Messages&& e);
void apply(MainContext& c, Ev::History&& e);
void apply(MainContext& c, Ev::MessageTimes&& e);
void apply(MainContext& c, Ev::MessageSender&& e);
void apply(MainContext& c, Ev::MessageEdited&& e);
void apply(MainContext& c, Ev::LinkPreview&& e);
void apply(MainContext& c, Ev::ChangeRefused&& e);
void apply(MainContext& c, Ev::MessageDeleted&& e);
void apply(MainContext& c, Ev::ModeratedDeletes&& e);
void apply(MainContext& c, Ev::ReplyLink&& e);
void apply(MainContext& c, Ev::Reaction&& e);
void apply(MainContext& c, Ev::PeerNewDevice&& e);
void apply(MainContext& c, Ev::PeerKeyChanged&& e);
void apply(MainContext& c, Ev::Members&& e);
void apply(MainContext& c, Ev::JoinRequests&& e);
void apply(MainContext& c, Ev::ConversationInviteLink&& e);
void apply(MainContext& c, Ev::ConversationPeer&& e);
void apply(MainContext& c, Ev::PinnedMessage&& e);
void apply(MainContext& c, Ev::RecentUsers&& e);
void apply(MainContext& c, Ev::Typing&& e);
void apply(MainContext& c, Ev::Presence&& e);
void apply(MainContext& c, Ev::NotificationLevels&& e);

void apply(MainContext& c, Ev::VoiceUnencryptedConversations&& e);
void apply(MainContext& c, Ev::CallEncryption&& e);
void apply(MainContext& c, Ev::CallEncryptionNote&& e);
void apply(MainContext& c, Ev::IncomingCall&& e);
void apply(MainContext& c, Ev::RoomStatus&& e);
void apply(MainContext& c, Ev::RoomJoined&& e);
void apply(MainContext& c, Ev::RoomUpdate&& e);
void apply(MainContext& c, Ev::RoomClosed&& e);

void apply(MainContext& c, Ev::Servers&& e);
void apply(MainContext& c, Ev::Channels&& e);
void apply(MainContext& c, Ev::ChannelCategories&& e);
void apply(MainContext& c, Ev::SlowModes&& e);
void apply(MainContext& c, Ev::ServerEmojis&& e);
void apply(MainContext& c, Ev::ServerStickers&& e);
void apply(MainContext& c, Ev::ServerCreated&& e);
void apply(MainContext& c, Ev::ChannelCreated&& e);
void apply(MainContext& c, Ev::ServerMembers&& e);
void apply(MainContext& c, Ev::ServerRoles&& e);
void apply(MainContext& c, Ev::ServerJoinRequests&& e);
void apply(MainContext& c, Ev::ServerInviteLink&& e);
void apply(MainContext& c, Ev::ServerModeration&& e);
void apply(MainContext& c, Ev::Reports&& e);
void apply(MainContext& c, Ev::NodeAdmin&& e);
void apply(MainContext& c, Ev::AdminResponse&& e);
void apply(MainContext& c, Ev::EmojiImage&& e);
void apply(MainContext& c, Ev::StickerImage&& e);
void apply(MainContext& c, Ev::UserAvatar&& e);
void apply(MainContext& c, Ev::ServerAvatar&& e);

}  // namespace tirna::gui
