#pragma once
// Everything the node knows, in memory. One mutex guards it all: every route runs with it held,
// so each request sees and leaves a consistent node.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::testnode {

using common::Uuid;

// A change of an account's identity key as the account proved it: the new key, with the
// key-change statement signed by the key before it and by the new key.
struct KeyChange {
  common::Bytes new_key = {};
  common::Bytes old_signature = {};
  common::Bytes new_signature = {};
};

struct User {
  Uuid id = {};
  std::string username = {};
  common::Bytes identity_key = {};
  // Keys the account held before; a sign-in signed with one of them is "account_key_changed".
  std::vector<common::Bytes> former_keys = {};
  std::vector<KeyChange> key_changes = {};  // oldest first, served to anyone who asks
  std::optional<std::string> display_name = {};
  std::optional<std::string> dnd_until = {};
  std::optional<common::Bytes> avatar = {};
  std::vector<Uuid> blocked = {};  // in the order blocked
  std::map<Uuid, std::string> notification_levels = {};  // by conversation
  bool admin = false;
  std::optional<Clock::time_point> disabled_at = {};
};

struct Device {
  Uuid id = {};
  Uuid user = {};
  std::uint64_t seq = 0;  // registration order
  std::string name = {};
  common::Bytes signature_key = {};
  common::Bytes cert = {};
  // The identity key the certificate was made with; a device is stale once the account's key
  // has changed since.
  common::Bytes certified_by = {};
  std::string created_at = {};
  std::string last_seen_at = {};
  bool revoked = false;
  std::deque<std::string> key_packages = {};  // base64, oldest first
};

struct Token {
  Uuid user = {};
  bool expired = false;
};

struct Challenge {
  Uuid user = {};
  common::Bytes nonce = {};
  Clock::time_point expires = {};
};

struct Invite {
  Uuid id = {};
  Uuid created_by = {};
  std::string created_at = {};
  std::optional<std::string> expires_at = {};
  std::optional<Clock::time_point> expires = {};
  std::optional<std::int32_t> max_uses = {};
  std::int32_t use_count = 0;
};

struct JoinRequest {
  std::int64_t id = {};
  Uuid user = {};
};

struct Message {
  std::int64_t id = {};
  Uuid sender = {};
  std::string ciphertext = {};  // base64 as posted
  std::string created_at = {};
  bool deleted = false;  // by a moderator: no longer served
};

struct PendingWelcome {
  std::int64_t id = {};
  Uuid conversation = {};
  Uuid device = {};
  std::string welcome = {};  // base64
  std::string ratchet_tree = {};
};

struct GroupInfo {
  std::uint64_t epoch = {};
  std::string bytes = {};  // base64
};

struct ConversationMember {
  Uuid user = {};
  std::string role = {};  // "owner", "moderator" or "member"
};

struct Conversation {
  Uuid id = {};
  std::uint64_t seq = 0;  // creation order
  std::vector<ConversationMember> members = {};  // in the order they joined
  std::vector<Message> messages = {};
  std::int64_t next_message_id = 1;
  // The epoch the next commit must be built on; unknown until the first commit or group info.
  std::optional<std::uint64_t> epoch = {};
  std::optional<GroupInfo> group_info = {};
  bool voice_encrypted = true;
  std::optional<std::int64_t> pinned = {};
  std::vector<std::int64_t> moderated_deletes = {};
  std::map<Uuid, Invite> invites = {};
  std::vector<JoinRequest> join_requests = {};
  std::map<Uuid, Clock::time_point> typing = {};
  std::map<Uuid, Clock::time_point> last_post = {};  // for slow mode
  std::optional<Uuid> server = {};  // set for a server's channel
};

struct Role {
  Uuid id = {};
  std::string name = {};
  std::int32_t permissions = 0;
  std::int32_t rank = 0;
  bool is_default = false;
};

struct ServerMember {
  Uuid user = {};
  Uuid role = {};
};

struct Channel {
  Uuid id = {};  // also the id of its conversation
  std::string name = {};
  bool is_private = false;
  std::optional<Uuid> category = {};
  std::int32_t slow_mode = 0;
};

struct Category {
  Uuid id = {};
  std::string name = {};
};

struct Emoji {
  Uuid id = {};
  std::string name = {};
  common::Bytes image = {};
};

struct Ban {
  Uuid user = {};
  std::string banned_at = {};
  std::optional<std::string> expires_at = {};
  std::optional<Clock::time_point> expires = {};
};

struct ModLogEntry {
  std::string actor_username = {};
  std::string action = {};
  std::optional<std::string> target_username = {};
  std::optional<std::string> detail = {};
  std::string created_at = {};
};

struct Server {
  Uuid id = {};
  std::uint64_t seq = 0;
  std::string name = {};
  Uuid owner = {};
  bool voice_default = true;
  std::vector<Role> roles = {};
  std::vector<ServerMember> members = {};
  std::vector<Channel> channels = {};
  std::vector<Category> categories = {};
  std::map<Uuid, Invite> invites = {};
  std::vector<JoinRequest> join_requests = {};
  std::vector<Ban> bans = {};
  std::vector<ModLogEntry> mod_log = {};
  std::vector<Emoji> emojis = {};
  std::vector<Emoji> stickers = {};
  std::optional<common::Bytes> avatar = {};
};

struct Report {
  std::int64_t id = {};
  Uuid conversation = {};
  std::int64_t message_id = {};
  Uuid reporter = {};
  std::optional<Uuid> author = {};
  std::string text = {};
  std::optional<std::string> reason = {};
  std::string created_at = {};
  bool resolved = false;
};

struct HistoryTransfer {
  Uuid id = {};
  Uuid user = {};
  Uuid device = {};
  std::string hpke_pubkey = {};  // base64
  std::string signature = {};    // base64
  std::optional<std::string> blob = {};
};

struct Blob {
  Uuid id = {};
  Uuid uploader = {};
  Uuid uploader_device = {};
  std::optional<Uuid> conversation = {};
  std::optional<Uuid> for_device = {};
  std::uint64_t size = 0;
  std::string data = {};  // the parts received so far, in order
  std::uint64_t received_parts = 0;
  bool complete = false;
  std::set<Uuid> received_by = {};  // devices
};

struct State {
  mutable std::mutex mutex;
  std::uint64_t next_seq = 1;
  std::int64_t next_number = 1;  // welcome, join-request and report numbers

  std::map<Uuid, User> users;
  std::map<std::string, Uuid, std::less<>> usernames;
  std::set<std::string, std::less<>> freed_usernames;  // of deleted accounts
  std::set<std::string, std::less<>> registration_invites;
  std::map<Uuid, Device> devices;
  std::map<std::string, Token, std::less<>> tokens;
  std::map<Uuid, Challenge> challenges;
  std::map<Uuid, Conversation> conversations;
  std::vector<PendingWelcome> welcomes;
  std::map<Uuid, Server> servers;
  std::map<Uuid, Uuid> server_invites;  // invite id to its server
  std::map<Uuid, Uuid> emoji_servers;   // emoji or sticker id to its server
  std::vector<Report> reports;
  std::map<Uuid, HistoryTransfer> history_transfers;
  std::map<Uuid, Blob> blobs;
  std::optional<TurnConfig> turn;
  // Media tokens handed out and not yet used to join: token → (conversation, user).
  std::map<std::string, std::pair<Uuid, Uuid>> media_tokens;

  std::uint64_t seq() { return next_seq++; }
  std::int64_t number() { return next_number++; }

  User* find_user(std::string_view username);
  User* find_user(const Uuid& id);
  Conversation* find_conversation(const Uuid& id);
  Server* find_server(const Uuid& id);
  // The account's devices that are not revoked, in registration order.
  std::vector<Device*> active_devices(const Uuid& user);
  std::vector<Conversation*> conversations_of(const Uuid& user);
  std::vector<Server*> servers_of(const Uuid& user);
  // Ends a server and the conversations of its channels.
  void delete_server(const Uuid& id);
  // Takes the user out of the server and of every channel conversation of it.
  void remove_from_server(Server& server, const Uuid& user);
  void remove_account(const Uuid& user);
};

}  // namespace tirna::testnode
