/*
 * Finds records in the node's maps, lists them in creation order and removes a server or an
 * account with what hangs on it. Records refer to each other by id only, so the removals must
 * clear each dependent map themselves, and a new kind of record tied to a user or server needs its
 * own step there. Nothing here locks, so callers hold the state's mutex. Returned pointers lead
 * into map entries and stay valid until that entry is erased.
 */
#include "state.hpp"

#include <algorithm>

namespace tirna::testnode {

namespace {

template <class Map>
auto* find_in(Map& map, const Uuid& id) {
  const auto found = map.find(id);
  return found == map.end() ? nullptr : &found->second;
}

// The maps are ordered by id, which says nothing about age; seq, handed out in rising order,
// restores the order of creation.
template <class T>
void by_seq(std::vector<T*>& items) {
  std::sort(items.begin(), items.end(), [](const T* a, const T* b) { return a->seq < b->seq; });
}

bool has_member(const Conversation& conversation, const Uuid& user) {
  return std::any_of(conversation.members.begin(), conversation.members.end(),
                     [&](const ConversationMember& m) { return m.user == user; });
}

void leave_conversation(Conversation& conversation, const Uuid& user) {
  // Read before the erase, because afterwards the leaving user's role is gone. If owner A leaves
  // A, B, C, then B, the longest-standing member left, becomes owner. For a user who is not a
  // member nothing changes.
  const bool was_owner = std::any_of(conversation.members.begin(), conversation.members.end(),
                                     [&](const auto& m) { return m.user == user && m.role == "owner"; });
  std::erase_if(conversation.members, [&](const ConversationMember& m) { return m.user == user; });
  // A conversation keeps an owner while it has members; a server channel's owner is the server's.
  if (was_owner && !conversation.server && !conversation.members.empty()) conversation.members.front().role = "owner";
}

}  // namespace

User* State::find_user(std::string_view username) {
  const auto found = usernames.find(username);
  // Goes from name to id to account, so a name whose account is gone also gives null.
  return found == usernames.end() ? nullptr : find_user(found->second);
}

User* State::find_user(const Uuid& id) { return find_in(users, id); }
Conversation* State::find_conversation(const Uuid& id) { return find_in(conversations, id); }
Server* State::find_server(const Uuid& id) { return find_in(servers, id); }

std::vector<Device*> State::active_devices(const Uuid& user) {
  std::vector<Device*> out;
  for (auto& [id, device] : devices) {
    if (device.user == user && !device.revoked) out.push_back(&device);
  }
  by_seq(out);
  return out;
}

std::vector<Conversation*> State::conversations_of(const Uuid& user) {
  std::vector<Conversation*> out;
  for (auto& [id, conversation] : conversations) {
    if (has_member(conversation, user)) out.push_back(&conversation);
  }
  by_seq(out);
  return out;
}

std::vector<Server*> State::servers_of(const Uuid& user) {
  std::vector<Server*> out;
  for (auto& [id, server] : servers) {
    if (std::any_of(server.members.begin(), server.members.end(), [&](const auto& m) { return m.user == user; })) {
      out.push_back(&server);
    }
  }
  by_seq(out);
  return out;
}

void State::delete_server(const Uuid& id) {
  Server* server = find_server(id);
  if (!server) return;
  // A channel and its conversation share one id, so the channel list is enough to find them. The
  // server itself is erased last because this list belongs to it.
  for (const Channel& channel : server->channels) conversations.erase(channel.id);
  // Invites and emojis are also indexed by id outside the server; entries left behind would lead
  // to a server that no longer exists.
  std::erase_if(server_invites, [&](const auto& entry) { return entry.second == id; });
  std::erase_if(emoji_servers, [&](const auto& entry) { return entry.second == id; });
  servers.erase(id);
}

void State::remove_from_server(Server& server, const Uuid& user) {
  std::erase_if(server.members, [&](const ServerMember& m) { return m.user == user; });
  std::erase_if(server.join_requests, [&](const JoinRequest& r) { return r.user == user; });
  for (const Channel& channel : server.channels) {
    // The conversation is left as well as the server, since its member list is separate and would
    // otherwise still name the user.
    if (Conversation* conversation = find_conversation(channel.id)) leave_conversation(*conversation, user);
  }
}

void State::remove_account(const Uuid& user_id) {
  User* user = find_user(user_id);
  if (!user) return;
  // servers_of returns a separate list, so changing the member lists while walking it is fine.
  for (Server* server : servers_of(user_id)) remove_from_server(*server, user_id);
  // Reaches the conversations outside servers, handing on ownership where needed. Channels left in
  // the step above are visited again without effect.
  for (auto& [id, conversation] : conversations) leave_conversation(conversation, user_id);
  for (auto& [id, other] : users) std::erase(other.blocked, user_id);
  // A welcome names a device and not a user, so the owner is found through the device. Welcomes
  // whose device no longer exists go too.
  std::erase_if(welcomes, [&](const PendingWelcome& w) {
    const Device* device = find_in(devices, w.device);
    return !device || device->user == user_id;
  });
  std::erase_if(devices, [&](const auto& entry) { return entry.second.user == user_id; });
  std::erase_if(tokens, [&](const auto& entry) { return entry.second.user == user_id; });
  std::erase_if(challenges, [&](const auto& entry) { return entry.second.user == user_id; });
  std::erase_if(history_transfers, [&](const auto& entry) { return entry.second.user == user_id; });
  std::erase_if(blobs, [&](const auto& entry) { return entry.second.uploader == user_id; });
  // The name is still read from the account here and in the next line, so the account's own entry
  // has to be erased last.
  usernames.erase(user->username);
  freed_usernames.insert(user->username);
  users.erase(user_id);
}

}  // namespace tirna::testnode
