// Conversations and who is in them: creation, the account's list, members and their roles,
// invite links, join requests, the mass-mention check and the moderators' deletions.

#include <algorithm>

#include "fields.hpp"
#include "invites.hpp"
#include "node.hpp"
#include "routes.hpp"
#include "rules.hpp"

namespace tirna::testnode {

namespace {

// The client chooses the conversation's id. The conversation is built aside and entered into the
// state last, so one unknown username refuses the whole creation and leaves nothing behind.
Answer create_conversation(Call& call) {
  User& creator = call.user();
  const auto& body = call.json();
  const Uuid id = fields::uuid(body, "conversation_id");
  const auto names = fields::texts(body, "member_usernames");
  const bool voice_encrypted = fields::flag(body, "voice_encrypted");
  State& state = call.node.state;
  // Conversations and servers share one space of ids: an id taken by either is refused.
  if (state.conversations.contains(id) || state.servers.contains(id)) refuse(409, "already_exists");
  Conversation conversation{.id = id, .seq = state.seq(), .voice_encrypted = voice_encrypted};
  conversation.members.push_back({creator.id, "owner"});
  for (const std::string& name : names) {
    User* user = state.find_user(name);
    if (!user) refuse(404, "user_not_found", {{"username", name}});
    // Skips names given twice and the creator's own name. If ann creates with "ann", "bob", "bob",
    // the result is ann as owner and bob once as member; without the test ann would have a second
    // entry.
    if (!member_of(conversation, user->id)) conversation.members.push_back({user->id, "member"});
  }
  state.conversations.emplace(id, std::move(conversation));
  return no_content();
}

Answer my_conversations(Call& call) {
  User& user = call.user();
  nlohmann::json ids = nlohmann::json::array();
  for (const Conversation* conversation : call.node.state.conversations_of(user.id)) {
    ids.push_back(conversation->id.to_string());
  }
  return json_answer(ids);
}

Answer members(Call& call) {
  User& caller = call.user();
  State& state = call.node.state;
  Conversation& conversation = member_conversation(state, call.uuid(0), caller.id);
  nlohmann::json list = nlohmann::json::array();
  for (const ConversationMember& member : conversation.members) {
    const User* user = state.find_user(member.user);
    // A member whose account can no longer be found is skipped, as there is no name to show.
    if (!user) continue;
    list.push_back({{"user_id", user->id.to_string()},
                    {"username", user->username},
                    {"role", member.role},
                    {"display_name", user->display_name ? nlohmann::json(*user->display_name) : nlohmann::json()}});
  }
  return json_answer(list);
}

Answer add_member(Call& call) {
  User& caller = call.user();
  State& state = call.node.state;
  Conversation& conversation = existing_conversation(state, call.uuid(0));
  // The caller's standing is checked before the username is looked up, so a caller without it does
  // not learn which accounts exist.
  require_conversation_right(state, conversation, caller.id, role_rank("moderator"), right::invite);
  User* user = state.find_user(fields::text(call.json(), "username"));
  if (!user) refuse(404, "user_not_found");
  // Adding someone who is already in is not an error and keeps their role, so a moderator is not
  // turned back into a member.
  if (!member_of(conversation, user->id)) conversation.members.push_back({user->id, "member"});
  // Being added settles the person's open join request. This is also how a request is accepted:
  // the routes below have one to decline but none to accept.
  std::erase_if(conversation.join_requests, [&](const JoinRequest& r) { return r.user == user->id; });
  return no_content();
}

// Null stands for "not a member", which member_role and my_role answer with 200 and not as an
// error.
nlohmann::json role_json(const ConversationMember* member) {
  return {{"role", member ? nlohmann::json(member->role) : nlohmann::json()}};
}

Answer member_role(Call& call) {
  User& caller = call.user();
  Conversation& conversation = member_conversation(call.node.state, call.uuid(0), caller.id);
  return json_answer(role_json(member_of(conversation, call.uuid(1))));
}

Answer my_role(Call& call) {
  User& caller = call.user();
  // Looks up the conversation without asking for membership, unlike member_role, so a caller
  // outside it gets a null role back.
  Conversation& conversation = existing_conversation(call.node.state, call.uuid(0));
  return json_answer(role_json(member_of(conversation, caller.id)));
}

// Only the owner gives and takes the moderator role; the owner's own role stays.
Answer set_member_role(Call& call) {
  User& caller = call.user();
  Conversation& conversation = existing_conversation(call.node.state, call.uuid(0));
  require_rank(conversation, caller.id, role_rank("owner"));
  const std::string role = fields::text(call.json(), "role");
  // "owner" is not accepted as a value, so this route cannot create a second owner.
  if (role != "moderator" && role != "member") fields::bad("role");
  ConversationMember* target = member_of(conversation, call.uuid(1));
  if (!target) refuse(404, "not_found");
  // The owner is the only one who gets this far, so this stops owners from demoting themselves and
  // leaving the conversation without an owner.
  if (target->role == "owner") refuse(403, "forbidden");
  target->role = role;
  return no_content();
}

// A member may leave (the owner may not); moderators remove members, the owner anyone.
Answer remove_member(Call& call) {
  User& caller = call.user();
  State& state = call.node.state;
  Conversation& conversation = existing_conversation(state, call.uuid(0));
  const ConversationMember& actor = require_member(conversation, caller.id);
  const Uuid target_id = call.uuid(1);
  ConversationMember* target = member_of(conversation, target_id);
  if (!target) refuse(404, "not_found");
  // Leaving is handled before the rank tests, since a plain member must be able to leave without
  // any right over others.
  if (target_id == caller.id) {
    if (target->role == "owner") refuse(403, "owner_cannot_leave");
  } else if (conversation.server) {
    // In a server's channel the kick right on the server decides, and the roles inside the
    // conversation are not consulted.
    require_right(existing_server(state, *conversation.server), caller.id, right::kick);
  } else if (role_rank(actor.role) < 1 || (actor.role != "owner" && role_rank(target->role) >= 1)) {
    // Reached by a plain member removing somebody else, and by a moderator whose target is a
    // moderator or the owner. The owner passes with any target.
    refuse(403, "forbidden");
  }
  // Compares with the copied id and not with `target->user`: `target` points into the list whose
  // entries move during the erase. Neither `target` nor `actor` may be used afterwards.
  std::erase_if(conversation.members, [&](const ConversationMember& m) { return m.user == target_id; });
  return no_content();
}

Answer create_invite(Call& call) {
  User& caller = call.user();
  State& state = call.node.state;
  Conversation& conversation = existing_conversation(state, call.uuid(0));
  require_conversation_right(state, conversation, caller.id, role_rank("moderator"), right::invite);
  Invite invite = new_invite(call.json(), caller.id);
  // The id is copied before the invite is moved into the map, because the answer returns it.
  const Uuid id = invite.id;
  conversation.invites.emplace(id, std::move(invite));
  return json_answer({{"invite_id", id.to_string()}});
}

Answer request_with_invite(Call& call) {
  User& caller = call.user();
  const Uuid invite_id = call.uuid(0);
  // The path carries only the invite's id, so each conversation is searched for it. The caller
  // need not know which conversation it belongs to and learns nothing about it from the 204.
  for (auto& [id, conversation] : call.node.state.conversations) {
    const auto invite = conversation.invites.find(invite_id);
    if (invite == conversation.invites.end()) continue;
    // Someone who is already a member gets the same 204, but no request is recorded and the invite
    // is left alone.
    if (!member_of(conversation, caller.id)) {
      request_to_join(call.node.state, invite->second, conversation.join_requests, caller.id);
    }
    return no_content();
  }
  // Reached when no conversation holds the invite. refuse does not return, so the function needs
  // no answer after it.
  refuse(400, "invite_invalid");
}

Answer join_requests(Call& call) {
  User& caller = call.user();
  State& state = call.node.state;
  Conversation& conversation = existing_conversation(state, call.uuid(0));
  require_conversation_right(state, conversation, caller.id, role_rank("moderator"), right::invite);
  return json_answer(join_requests_json(state, conversation.join_requests));
}

Answer decline_join_request(Call& call) {
  User& caller = call.user();
  State& state = call.node.state;
  Conversation& conversation = existing_conversation(state, call.uuid(0));
  require_conversation_right(state, conversation, caller.id, role_rank("moderator"), right::invite);
  // The second capture is the number of the request, not the id of the person who made it;
  // anything but a number gives 404.
  decline(conversation.join_requests, call.number(1));
  return no_content();
}

// Whether the sender may mention everyone: in a conversation its owner and moderators, in a
// server channel the server's owner and the holders of the mention-everyone right.
Answer mass_mention(Call& call) {
  User& caller = call.user();
  State& state = call.node.state;
  Conversation& conversation = member_conversation(state, call.uuid(0), caller.id);
  const auto sender_text = call.query("sender");
  // A missing sender and one that is not a UUID both end up empty here and give the same 400.
  const auto sender = sender_text ? common::Uuid::parse(*sender_text) : std::nullopt;
  if (!sender) refuse(400, "bad_request", {{"detail", "sender"}});
  bool allowed = false;
  // Stays null unless a role is found, so `my_role` is present in the answer in either case.
  nlohmann::json own_role;
  if (conversation.server) {
    Server& server = existing_server(state, *conversation.server);
    // The right on the server is not enough by itself: the sender must also be a member of this
    // channel.
    allowed = member_of(conversation, *sender) && has_right(server, *sender, right::mention_everyone);
    // For a channel, `my_role` is the name of the caller's role on the server, not the role inside
    // the conversation.
    if (const ServerMember* own = member_of(server, caller.id)) own_role = role_of(server, *own).name;
  } else {
    const ConversationMember* member = member_of(conversation, *sender);
    allowed = member && role_rank(member->role) >= 1;
    // The pointer is used without a test; this relies on member_conversation above having refused
    // callers who are not members.
    own_role = member_of(conversation, caller.id)->role;
  }
  return json_answer({{"allowed", allowed}, {"my_role", own_role}});
}

Answer moderated_deletes(Call& call) {
  User& caller = call.user();
  // The stored list is returned as it is, and to any member, not just to moderators.
  return json_answer(member_conversation(call.node.state, call.uuid(0), caller.id).moderated_deletes);
}

}  // namespace

// In the invites route "invites" is a fixed segment, so request_with_invite finds the invite's id
// as capture 0, where the other handlers with captures find the conversation's id.
void add_conversation_routes(Router& router) {
  router.add("POST", "/v1/conversations", create_conversation);
  router.add("GET", "/v1/conversations/mine", my_conversations);
  router.add("GET", "/v1/conversations/{}/members", members);
  router.add("POST", "/v1/conversations/{}/members", add_member);
  router.add("GET", "/v1/conversations/{}/members/{}/role", member_role);
  router.add("PATCH", "/v1/conversations/{}/members/{}/role", set_member_role);
  router.add("DELETE", "/v1/conversations/{}/members/{}", remove_member);
  router.add("GET", "/v1/conversations/{}/my_role", my_role);
  router.add("POST", "/v1/conversations/{}/invites", create_invite);
  router.add("POST", "/v1/conversations/invites/{}/request", request_with_invite);
  router.add("GET", "/v1/conversations/{}/join_requests", join_requests);
  router.add("DELETE", "/v1/conversations/{}/join_requests/{}", decline_join_request);
  router.add("GET", "/v1/conversations/{}/mass_mention", mass_mention);
  router.add("GET", "/v1/conversations/{}/moderated_deletes", moderated_deletes);
}

}  // namespace tirna::testnode
