#pragma once
// The signed-in window's state: everything the main frame and its panels draw from and edit. Built
// afresh at every sign-in by make_ui_state; events are applied to it once per frame before drawing.
// Screens add the fields they need here, with an empty, false or absent initial value.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "call/tile_key.hpp"
#include "chat/voice_state.hpp"
#include "admin/node_admin_snapshot.hpp"
#include "clipboard/clipboard_image.hpp"
#include "export/chat_export.hpp"
#include "profiles/palettes.hpp"
#include "textures/builtin_emoji.hpp"
#include "textures/invite_qr.hpp"
#include "textures/preview_pictures.hpp"
#include "tirna/backend/files_registry.hpp"
#include "tirna/backend/events.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/store/records.hpp"
#include "tirna/core/video/screen_thread.hpp"
#include "tirna/core/wire/devices.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/server_content.hpp"
#include "tirna/platform/desktop/update.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/texture.hpp"

namespace tirna::gui {

using common::Uuid;
using MonoTime = platform::ui::MonoTime;

template <class V>
using UuidMap = std::unordered_map<Uuid, V>;
using UuidSet = std::unordered_set<Uuid>;

struct ErrorLogEntry {
  std::chrono::system_clock::time_point at;
  std::string text;
};
inline constexpr std::size_t kErrorLogLength = 20;

// The call shown in the chat view; made by the call controls when the user joins a call.
struct CallView {
  Uuid conversation_id;
  std::shared_ptr<backend::RoomVideos> videos;
  std::shared_ptr<core::video::CaptureState> camera;
  std::shared_ptr<core::video::CaptureState> screen;
  std::vector<backend::RoomParticipant> participants;
  // The volumes set in the window: newer than the gains of a room update sent before the change
  // reached the room.
  UuidMap<float> volumes_set;
  float metric = 0;
  bool joined = false;
  // Whether the call's media is protected; unknown until the room says (status_known).
  bool status_known = false;
  std::optional<bool> encrypted;

  // The controls' side of the call.
  bool muted = false;
  bool deafened = false;
  bool muted_before_deafen = false;  // the microphone as it was when the sound went off
  std::optional<core::video::CameraThreadHandle> camera_capture;
  std::optional<core::video::ScreenThreadHandle> screen_capture;
  std::optional<std::string> camera_error, screen_error;
  std::size_t screen_monitor = 0;  // index in the monitor list
  // The monitors as last listed; asking the display server every frame would cost a connection.
  std::vector<core::video::MonitorEntry> monitors;
  std::optional<MonoTime> monitors_listed;

  // The video area.
  std::map<TileKey, VideoTexture> video_textures;
  std::optional<TileKey> focused_tile;
  std::optional<float> video_height;  // chosen by dragging; none is automatic
  bool video_fullscreen = false;
};

struct SafetyNumberPopup {
  std::optional<std::string> peer;
  std::optional<std::string> number;
  bool waiting = false;
};

// The last unread count a conversation row showed, and when its badge last grew.
struct BadgePulse {
  std::uint64_t count = 0;
  std::optional<MonoTime> started;
};

struct ChannelCategories {
  std::vector<core::Category> categories;
  std::unordered_map<Uuid, Uuid> channel_categories;  // channel id to category id
};

enum class ServerSettingsTab : std::uint8_t { Members, Roles, Invites, Moderation, Overview };

// The server settings window; reset as a whole when it opens for a server or its server goes.
// The lists are always the shown server's, replaced whole by the backend's events.
struct ServerSettingsState {
  std::optional<std::uint64_t> ban_duration;  // seconds of the next ban; none: forever
  InviteQrCache invite_qr;
  std::vector<core::ServerMember> members;
  std::vector<core::ServerRoleInfo> roles;
  std::vector<core::JoinRequest> join_requests;
  std::string add_member_name;
  std::string new_role_name;
  std::vector<core::ServerBan> bans;
  std::vector<core::ModLogEntry> mod_log;
  std::vector<core::Report> reports;
  std::vector<core::ServerInviteInfo> invites;
  std::optional<std::string> invite_link;
  std::int32_t new_role_rank = 0;
  std::uint32_t new_role_permissions = 0;
  bool open = false;
  std::optional<Uuid> server_id;
  bool roles_requested = false, join_requests_requested = false;
  bool moderation_requested = false, reports_requested = false;
  std::optional<Uuid> transfer_to;
  bool danger_confirmed = false;
  ServerSettingsTab tab = ServerSettingsTab::Members;

  // True when the window's record is `server`'s.
  bool shows(const Uuid& server) const { return server_id == server; }
};

// A picture from the clipboard waiting for the user's yes; its texture is made when first shown.
struct PastedImage {
  std::optional<platform::ui::Texture> texture;
  std::vector<std::uint8_t> rgba;  // unmultiplied
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Uuid conversation;  // open when it was pasted
};

// The groups of the settings window, in the order of its buttons.
enum class SettingsGroup : std::uint8_t { Profile, Appearance, AudioVideo, Notifications, Devices, Security, Node };

struct UiState {
  // Account and profile.
  std::string username;
  std::string profile_name;
  std::string my_address;
  Uuid user_id;
  std::optional<std::string> my_display_name;
  std::string display_name_input;
  std::vector<core::MyDevice> devices;
  std::optional<Uuid> current_device_id;
  std::optional<Uuid> revoke_confirm;
  std::string password_current_input, password_new_input, password_repeat_input;
  bool password_form_open = false;
  bool password_change_busy = false;
  std::optional<std::pair<std::string, bool>> password_change_result;
  bool account_delete_busy = false;
  std::optional<std::string> account_delete_error;
  bool delete_form_open = false;
  std::string delete_password;
  bool delete_confirmed = false;
  std::vector<core::BlockedUser> blocked_users;
  bool blocked_requested = false;  // the blocked-users list was asked for
  std::optional<std::chrono::system_clock::time_point> dnd_until;

  // Status line and errors.
  std::string status;
  bool status_is_error = false;
  // The catalogue message the status line shows, rendered again when the language changes.
  std::optional<common::Error> status_message;
  // The language the kept texts (the status line, the own name's "Saved Messages") are in.
  std::string texts_language;
  std::deque<ErrorLogEntry> error_log;
  bool report_copied = false;  // the problem report went to the clipboard since sign-in
  std::optional<std::string> install_error;

  // Node.
  std::optional<std::pair<std::string, std::string>> client_update;     // minimum version, install link
  std::optional<platform::desktop::UpdateReceiver> update_result;       // an update runs
  std::optional<std::string> update_error;                              // why the last one failed
  std::optional<std::pair<std::string, std::string>> node_page_links;   // rules, privacy
  bool node_voice_encrypted_default = true;

  // Appearance and behaviour (appearance.json).
  Palette palette;
  std::optional<Palette> applied_palette;
  bool notify = true;
  bool notify_text = false;
  bool link_preview = false;
  std::optional<bool> voice_encrypted_default;
  bool voice_unencrypted_default = false;

  bool settings_open = false;
  SettingsGroup settings_group = SettingsGroup::Profile;
  bool admin_probe_sent = false;
  // The group the settings window drew last frame; none while it is closed.
  std::optional<SettingsGroup> settings_group_shown;
  // The call devices' names, read when the home menu shows the window and each time the audio
  // group opens.
  std::vector<std::string> input_device_list, output_device_list;
  // Reads both lists from the calls layer, the system's devices read anew while no sound stream
  // runs (tests give lists of their own).
  std::function<void(std::vector<std::string>& inputs, std::vector<std::string>& outputs)> list_audio_devices;
  bool devices_loaded = false;  // the account's device list has arrived
  bool help_open = false;

  // Conversations and messages.
  std::vector<core::StoredConversation> conversations;
  std::optional<Uuid> selected_conversation;
  UuidMap<std::vector<backend::DisplayEntry>> messages;
  UuidMap<std::unordered_map<std::int64_t, std::chrono::system_clock::time_point>> message_times;
  UuidMap<std::unordered_map<std::int64_t, Uuid>> message_senders;
  UuidMap<std::unordered_set<std::int64_t>> edited_messages, deleted_messages;
  UuidMap<std::unordered_map<std::int64_t, std::int64_t>> reply_links;
  UuidMap<std::unordered_map<std::int64_t, std::map<std::string, UuidSet>>> reactions;
  UuidMap<std::vector<std::pair<std::int64_t, std::string>>> timeline_notes;
  UuidMap<std::uint64_t> unread_counts;
  UuidSet muted_conversations, mention_only_conversations;
  UuidMap<std::vector<Uuid>> recent_users, typing, online;
  // The others' messages that arrived last in each conversation, and since when a message ended
  // each sender's typing mark (events/typing_marks).
  UuidMap<std::unordered_set<std::int64_t>> arrived_messages;
  UuidMap<UuidMap<MonoTime>> typing_ended;
  UuidMap<std::string> user_display_names;
  std::unordered_map<std::string, std::string> display_names;
  UuidSet group_conversations;
  UuidMap<std::optional<Uuid>> conversation_peers;
  UuidMap<std::optional<std::int64_t>> pinned_messages;
  MonoTime last_activity_poll;
  std::optional<std::pair<std::string, bool>> user_lookup;
  std::string composer_text;
  bool composer_focus_asked = false;  // after a send: the field takes the keyboard again
  std::optional<Uuid> draft_conversation;
  UuidMap<std::string> drafts;
  SafetyNumberPopup safety_number;

  // Chat view.
  UuidSet members_requested;
  UuidMap<std::uint64_t> shown_message_counts;
  std::optional<std::pair<Uuid, std::int64_t>> scroll_to_message;
  struct Highlight {
    Uuid conversation;
    std::int64_t message_id = 0;
    MonoTime since;
  };
  std::optional<Highlight> message_highlight;
  std::unordered_map<std::string, float> bubble_widths;  // own bubbles' last widths, by bubble id
  // How far each message row moved the list down when last laid out, by bubble id.
  std::unordered_map<std::string, float> row_advances;
  // Blank space above the first message, so a short conversation sits at the bottom; corrected
  // from the last frame's height of the list.
  float message_list_spacer = 0;
  std::optional<std::pair<Uuid, std::int64_t>> editing_message;
  std::string edit_text;
  // The last edit shown of each message before the node took it, and what the message was before.
  struct ShownEdit {
    std::string previous_text;
    bool was_edited = false;
    std::string text;
  };
  UuidMap<std::unordered_map<std::int64_t, ShownEdit>> shown_edits;
  std::optional<std::pair<Uuid, std::int64_t>> reply_to;
  std::optional<MonoTime> last_typing_sent;
  std::optional<VoiceRecording> recording;
  // The 🎤 was pressed here while a recording of another conversation runs: asked before that one goes.
  std::optional<Uuid> recording_replace_for;
  std::optional<VoicePlayback> voice_playback;
  bool search_open = false;
  std::string search_query;  // one query for every conversation, emptied only by the panel's "×"
  bool picker_open = false;  // one flag for every conversation

  // Bubble bodies.
  std::shared_ptr<backend::FilesRegistry> files;  // the backend's transfers; none without a backend
  std::unordered_set<std::string> revealed_spoilers;  // spoiler_key of each uncovered spoiler
  std::set<std::pair<Uuid, std::int64_t>> failed_pictures;  // message pictures that did not decode
  // Downloaded message pictures being read and decoded off the window thread.
  std::map<std::pair<Uuid, std::int64_t>, std::future<common::Result<backend::DecodedImage>>> picture_decodes;
  // Thumbnails of pictures not downloaded yet, by blob; none for a thumbnail that did not decode.
  UuidMap<std::optional<platform::ui::Texture>> thumbnail_textures;
  // Thumbnails being decoded off the window thread.
  UuidMap<std::future<common::Result<backend::DecodedImage>>> thumbnail_decodes;
  UuidSet emoji_requested, stickers_requested;
  // The link preview of a message, with the user who sent it.
  struct LinkPreviewCard {
    Uuid sender;
    link_preview::Preview preview;
  };
  UuidMap<std::unordered_map<std::int64_t, LinkPreviewCard>> link_previews;
  PreviewPictures preview_pictures;
  EmojiTextures builtin_emoji_textures;  // the reactions' pictures, made when first drawn

  // Members panel: the lists belong to `members_panel_conversation` only.
  bool members_open = false;
  bool join_requests_requested = false;
  std::string member_add_name;
  InviteQrCache conversation_invite_qr;
  std::optional<Uuid> members_panel_conversation;
  std::vector<backend::ConversationMember> conversation_members;
  std::vector<core::JoinRequest> conversation_join_requests;
  std::optional<std::string> conversation_invite_link;

  // Calls.
  std::optional<CallView> room;
  UuidSet voice_unencrypted;

  // Servers.
  std::vector<core::ServerSummary> servers;
  std::optional<Uuid> selected_server;
  UuidMap<std::vector<backend::ChannelEntry>> channels;
  UuidMap<Uuid> channel_servers;
  UuidMap<bool> channel_private;
  UuidMap<ChannelCategories> channel_categories;
  UuidMap<std::uint32_t> slow_modes;
  UuidMap<std::vector<core::ServerEmoji>> server_emojis, server_stickers;
  UuidMap<bool> can_manage_channels, can_moderate_messages;
  ServerSettingsState server_settings;

  // Node administration.
  std::optional<NodeAdminSnapshot> node_admin;
  std::optional<std::string> node_invite_link;
  // A report whose author the administrator disabled: resolved once a snapshot shows the author
  // disabled, so a failed disable leaves the report open.
  std::optional<PendingAuthorDisable> pending_author_disable;

  // Pictures of custom emoji, stickers and avatars, by id.
  UuidMap<platform::ui::Texture> emoji_textures, sticker_textures, user_avatars, server_avatars;

  // Sidebar and rail.
  std::string sidebar_search;
  bool new_conversation_open = false;
  std::string new_conversation_names, join_input;
  std::optional<MonoTime> new_conversation_edited_at;
  std::optional<std::string> user_lookup_sent;
  bool new_conversation_unencrypted = false;
  bool show_add_server = false;
  std::string new_server_name, new_server_channel, server_invite_input;
  UuidSet avatars_requested, server_avatars_requested, server_members_requested;
  UuidMap<BadgePulse> badge_pulses;
  std::optional<std::pair<Uuid, bool>> voice_default_seen;
  std::string new_channel_name;
  bool new_channel_private = false;
  bool new_channel_unencrypted = false;

  // Dialogs.
  // A link handed over from outside or given at start, waiting for the user's yes.
  std::optional<std::string> link_to_confirm;
  std::optional<std::pair<Uuid, std::int64_t>> image_viewer;
  std::optional<std::pair<Uuid, std::int64_t>> forward_source;
  std::optional<std::pair<Uuid, std::int64_t>> report_target;
  std::map<std::pair<Uuid, std::int64_t>, platform::ui::Texture> image_textures;  // decoded message pictures
  UuidSet forward_selection;
  std::optional<Uuid> voice_off_confirm;
  std::optional<PastedImage> pasted_image;
  std::optional<Uuid> export_requested;   // "Export history" chosen: exported at the end of the frame
  std::optional<ChatExport> chat_export;  // the history file being written
  // A received file's "Save" chosen: the save dialog is asked at the end of the frame.
  std::optional<core::FileRef> file_to_save;
  // The file whose last save failed and why, shown under its buttons until the next save.
  std::optional<std::pair<Uuid, std::string>> file_save_failure;
  // The clipboard read a paste started, with the conversation open then.
  std::optional<std::pair<std::future<std::optional<ClipboardImage>>, Uuid>> clipboard_read;
  std::function<std::future<std::optional<ClipboardImage>>()> read_clipboard_image;
  // The system's open-file dialogs for a picture (png, jpg, jpeg) and for any file; none where the
  // desktop has none.
  std::function<std::optional<std::filesystem::path>()> choose_picture;
  std::function<std::optional<std::filesystem::path>()> choose_file;

  // History transfer and new devices.
  std::vector<backend::HistoryTransferRequest> history_transfers;
  bool history_requests_hidden = false;
  std::optional<std::string> history_transfer_status;
  bool history_transfer_settled = false;
  std::uint8_t history_offer = 2;  // 2: no offer
  bool new_device_banner = false;
};

// The signed-in state of a sign-in: reads the profile's settings files (and hands the audio
// devices and call qualities to the calls layer, and the profile name to the profile slot).
std::unique_ptr<UiState> make_ui_state(std::string username, std::string profile_name, Uuid user_id,
                                       std::vector<core::StoredConversation> conversations, MonoTime now);

// Inserts the note after every note of a lower or equal message id; a note equal in id and text
// to one already there is not added again.
void add_timeline_note(UiState& state, const Uuid& conversation, std::int64_t message_id, std::string text);

// Puts a text on the status line (the main frame logs errors); a message is shown in the
// language of the moment, also after a change of language.
void set_status(UiState& state, std::string text, bool is_error);
void set_status(UiState& state, common::Error message, bool is_error);

// After a change of language, the kept texts in the new one.
void follow_language(UiState& state);

}  // namespace tirna::gui
