// A server's people: adding, kicking and banning members with the rank rules in front, bans and
// the moderation lists, invites and join requests; roles, ownership, leaving and deleting.

#include <gtest/gtest.h>

#include <algorithm>

#include "servers_fixture.hpp"
#include "tirna/core/servers/standing.hpp"

namespace tirna::backend::testing::servers_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;
using core::permission::invite;
using core::permission::kick;
using core::permission::roles;

// Compares user ids only, so a changed name or role does not matter. An empty list answers false.
bool lists(const std::vector<core::ServerMember>& members, const common::Uuid& user_id) {
  return std::ranges::any_of(members, [&](const auto& member) { return member.user_id == user_id; });
}

// Ends at the user id, with no query. The tests ask last_request for this path and then compare
// the whole target it returns, so a kick must have nothing after the id, while a ban must carry
// its query there.
std::string member_target(const common::Uuid& server, const common::Uuid& user) {
  return "/v1/servers/" + server.to_string() + "/members/" + user.to_string();
}

// A kick, a ban without an end and a ban for an hour all go to the same member path and differ
// only in the query. After each one the events are read in order, so a missing or extra event
// shows up at the next read.
TEST_F(ServersTest, KicksAndBansTakeMembersOffWithTheirQueries) {
  auto owner = user("sara");
  auto kicked = user("tom");
  auto banned = user("uma");
  auto banned_for_an_hour = user("vic");
  const auto server = create_server(*owner);
  // add() reads both events of each addition, so the kick's notice is the next event in the
  // owner's window.
  for (const auto* member : {kicked.get(), banned.get(), banned_for_an_hour.get()}) add(*owner, server.server_id, *member);

  owner->send(C::KickServerMember{server.server_id, kicked->id});
  EXPECT_EQ(owner->window.next_as<E::Notice>().text.id(), "gui-backend-spawn-backend-32");
  EXPECT_FALSE(lists(owner->window.next_as<E::ServerMembers>().members, kicked->id));
  EXPECT_EQ(node_->last_request(member_target(server.server_id, kicked->id))->target,
            member_target(server.server_id, kicked->id));

  // With no duration the query is only "?ban=true". The 3600 given further down is appended to it
  // as ban_duration_secs=3600.
  owner->send(C::BanServerMember{std::nullopt, server.server_id, banned->id});
  EXPECT_EQ(english(owner->window.next_as<E::Notice>().text), "member banned");
  EXPECT_FALSE(lists(owner->window.next_as<E::ServerMembers>().members, banned->id));
  // A ban answers with one event more than a kick: the lists a ban changes. Bans and log are set,
  // while the invites stay unset because they were not loaded again. The assertion comes first
  // because the bans are dereferenced below.
  auto moderation = owner->window.next_as<E::ServerModeration>();
  ASSERT_TRUE(moderation.bans && moderation.mod_log);
  EXPECT_FALSE(moderation.invites);
  EXPECT_EQ(moderation.bans->size(), 1u);
  EXPECT_EQ(node_->last_request(member_target(server.server_id, banned->id))->target,
            member_target(server.server_id, banned->id) + "?ban=true");

  // The second ban joins the first in the list, which makes two. Notice and member list have to be
  // read off first to reach the moderation event.
  owner->send(C::BanServerMember{3600, server.server_id, banned_for_an_hour->id});
  owner->window.next_as<E::Notice>();
  owner->window.next_as<E::ServerMembers>();
  EXPECT_EQ(owner->window.next_as<E::ServerModeration>().bans->size(), 2u);
  EXPECT_EQ(node_->last_request(member_target(server.server_id, banned_for_an_hour->id))->target,
            member_target(server.server_id, banned_for_an_hour->id) + "?ban=true&ban_duration_secs=3600");

  // A banned user cannot come back until the ban is lifted.
  owner->send(C::AddServerMember{banned->name, server.server_id});
  // The refused addition brings only an error, so the next event read is the notice of the lifted
  // ban. One of the two bans is then left, the one for an hour.
  owner->window.next_as<E::Error>();
  owner->send(C::UnbanServerMember{server.server_id, banned->id});
  EXPECT_EQ(english(owner->window.next_as<E::Notice>().text), "ban lifted");
  EXPECT_EQ(owner->window.next_as<E::ServerModeration>().bans->size(), 1u);
  // Joining a channel's group uses up a key package, and the first addition took one from this
  // user. Signing in again comes before the second addition so that there is a package to join
  // with.
  banned->sign_in_again();
  add(*owner, server.server_id, *banned);
}

// The ranks are set around the limit: moderator and peer both at 10, the junior at 5, the owner
// above them all. Each refusal is told by its message id, and the request log shows that it came
// before anything was changed on the node.
TEST_F(ServersTest, RankRulesRefuseBeforeAnyChange) {
  auto owner = user("wade");
  auto moderator = user("xena");
  auto peer = user("yuri");
  auto junior = user("zoe");
  const auto server = create_server(*owner);
  for (const auto* member : {moderator.get(), peer.get(), junior.get()}) add(*owner, server.server_id, *member);
  // The moderator gets the kick and roles rights, so what is refused below is refused for rank and
  // not for a missing right. The peer has the same rank 10, because an equal is out of reach just
  // as a superior is.
  give_role(*owner, server.server_id, *moderator, "mods", kick.bits | roles.bits | invite.bits, 10);
  give_role(*owner, server.server_id, *peer, "peers", kick.bits, 10);
  give_role(*owner, server.server_id, *junior, "juniors", 0, 5);

  // Counted after the setup, whose own changes would otherwise be found. The same mark serves
  // again further down, so it covers all refusals up to there.
  const std::size_t before = request_count(*node_);
  for (const auto* target : {owner.get(), peer.get()}) {
    moderator->send(C::KickServerMember{server.server_id, target->id});
    EXPECT_EQ(moderator->window.next_as<E::Error>().text.id(), "core-remove-server-member-impl-1") << target->name;
    moderator->send(C::BanServerMember{std::nullopt, server.server_id, target->id});
    EXPECT_EQ(moderator->window.next_as<E::Error>().text.id(), "core-remove-server-member-impl-1") << target->name;
  }
  // Neither a removal nor a group commit went out before the refusals.
  const auto seen = requests_since(*node_, before);
  // Removing a member touches two places, the server's member list and the groups of its channels,
  // so both path prefixes are looked through.
  EXPECT_FALSE(any_change(seen, "/v1/servers/"));
  EXPECT_FALSE(any_change(seen, "/v1/conversations/"));

  // The owner's role is never changed; a role at or above one's own rank is not handed out.
  moderator->send(C::LoadServerRoles{server.server_id});
  // Not const, because the list is read again once "helpers" exists. The lambda below holds it by
  // reference and then searches the new list.
  auto listed = moderator->window.next_as<E::ServerRoles>().roles;
  auto role_named = [&](std::string_view name) {
    // The result of the search is dereferenced at once, so the name has to be in the list:
    // "juniors" and "peers" from the setup, "helpers" only after the second reading.
    return std::ranges::find_if(listed, [&](const auto& role) { return role.name == name; })->id;
  };
  // The role itself would be allowed, 5 being below 10. It is the target, the owner, that is
  // refused, with the same id as a kick of the owner.
  moderator->send(C::SetServerMemberRole{server.server_id, owner->id, role_named("juniors")});
  EXPECT_EQ(moderator->window.next_as<E::Error>().text.id(), "core-remove-server-member-impl-1");
  // Here the target is in reach, 5 against 10, but the role ranks 10, equal to the moderator's
  // own. The refusal therefore has an id of its own.
  moderator->send(C::SetServerMemberRole{server.server_id, junior->id, role_named("peers")});
  EXPECT_EQ(moderator->window.next_as<E::Error>().text.id(), "core-set-server-member-role-1");
  // Making a role follows the same limit as handing one out: 10 is not below 10, while 9 is
  // accepted further down.
  moderator->send(C::CreateServerRole{"equals", server.server_id, 0, 10});
  EXPECT_EQ(moderator->window.next_as<E::Error>().text.id(), "core-create-server-role-1");
  EXPECT_FALSE(any_change(requests_since(*node_, before), "/v1/servers/"));

  // Below its own rank the moderator may act.
  moderator->send(C::CreateServerRole{"helpers", server.server_id, 0, 9});
  EXPECT_EQ(english(moderator->window.next_as<E::Notice>().text), "role \"helpers\" created");
  listed = moderator->window.next_as<E::ServerRoles>().roles;
  moderator->send(C::SetServerMemberRole{server.server_id, junior->id, role_named("helpers")});
  EXPECT_EQ(english(moderator->window.next_as<E::Notice>().text), "role changed");
  // The member list that follows the notice already shows the new role, so the change is checked
  // by what the window would display.
  auto members = moderator->window.next_as<E::ServerMembers>().members;
  EXPECT_EQ(std::ranges::find(members, junior->id, &core::ServerMember::user_id)->role_name, "helpers");
}

// Each moderation list is optional in the event. Unset means not asked for or not loaded, and an
// empty list means loaded with nothing in it; the checks below tell the two apart.
TEST_F(ServersTest, ModerationListsAndInvites) {
  auto owner = user("abe");
  auto member = user("bea");
  const auto server = create_server(*owner);
  add(*owner, server.server_id, *member);

  const std::size_t before = request_count(*node_);
  // With both flags off the event is still sent, so a window waiting for it is answered, but no
  // request at all goes to the node.
  owner->send(C::LoadServerModeration{false, false, server.server_id});
  auto nothing = owner->window.next_as<E::ServerModeration>();
  EXPECT_FALSE(nothing.bans || nothing.mod_log || nothing.invites);
  EXPECT_TRUE(requests_since(*node_, before).empty());

  // Only the bans are refused. The error comes first, then the event with the lists that did load,
  // so one failed list does not hide the others.
  node_->add_fault("/v1/servers/" + server.server_id.to_string() + "/bans", testnode::Fault::refuse(500, "{}"));
  owner->send(C::LoadServerModeration{true, true, server.server_id});
  owner->window.next_as<E::Error>();
  auto partial = owner->window.next_as<E::ServerModeration>();
  EXPECT_FALSE(partial.bans);
  EXPECT_TRUE(partial.mod_log && partial.invites);

  const std::size_t refused_from = request_count(*node_);
  // A member without a role lacks the right to invite. The refusal is found before sending, so the
  // log may hold reads but no change.
  member->send(C::CreateServerInvite{server.server_id});
  EXPECT_EQ(english(member->window.next_as<E::Error>().text), "not enough rights on this server");
  EXPECT_FALSE(any_change(requests_since(*node_, refused_from), "/v1/servers/"));

  // The link is sent first and the refreshed invite list after it. The list is needed here because
  // the link is checked against the id of its single invite.
  owner->send(C::CreateServerInvite{server.server_id});
  auto link = owner->window.next_as<E::ServerInviteLink>();
  auto invites = owner->window.next_as<E::ServerModeration>().invites;
  ASSERT_TRUE(invites);
  ASSERT_EQ(invites->size(), 1u);
  EXPECT_EQ(link.link, node_->address() + "/join/" + invites->at(0).invite_id.to_string());

  // The refresh after a revoke names the command's server.
  owner->send(C::RevokeServerInvite{server.server_id, invites->at(0).invite_id});
  EXPECT_EQ(english(owner->window.next_as<E::Notice>().text), "link revoked");
  // The list is set and empty: it was loaded again after the revoke.
  EXPECT_TRUE(owner->window.next_as<E::ServerModeration>().invites->empty());
}

// The same text, an id without any link around it, is given to two commands. OpenInviteLink reads
// it as a server invite and OpenDeepLink as a conversation invite.
TEST_F(ServersTest, ABareIdIsAServerInviteOnlyFromTheServerAddWindow) {
  auto owner = user("ada");
  auto joiner = user("ben");
  const auto server = create_server(*owner);
  owner->send(C::CreateServerInvite{server.server_id});
  owner->window.next_as<E::ServerInviteLink>();
  const auto invites = owner->window.next_as<E::ServerModeration>().invites;
  ASSERT_TRUE(invites && invites->size() == 1u);
  const common::Uuid invite_id = invites->at(0).invite_id;

  // Opening the invite does not make the user a member at once. It files a join request, which the
  // owner then finds under the joiner's id.
  joiner->send(C::OpenInviteLink{invite_id.to_string()});
  EXPECT_EQ(joiner->window.next_as<E::Notice>().text.id(), "gui-backend-open-link-1");
  owner->send(C::LoadServerJoinRequests{server.server_id});
  const auto requests = owner->window.next_as<E::ServerJoinRequests>().requests;
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().user_id, joiner->id);

  // Handed over by a second instance, the same bare id names a conversation invite.
  const std::size_t before = request_count(*node_);
  joiner->send(C::OpenDeepLink{invite_id.to_string()});
  EXPECT_TRUE(joiner->window.next().is<E::Error>());
  const auto seen = requests_since(*node_, before);
  // The error alone would not tell how the id was read, so the requested path is checked too: it
  // has to be the conversation route.
  EXPECT_TRUE(std::ranges::any_of(seen, [&](const auto& request) {
    return request.target == "/v1/conversations/invites/" + invite_id.to_string() + "/request";
  }));
}

// The same LeaveServer command is refused while the user owns the server and accepted once the
// ownership has passed on. The steps build on each other, so their order matters.
TEST_F(ServersTest, OwnershipLeavingAndDeleting) {
  auto owner = user("cyd");
  auto heir = user("dan");
  const auto server = create_server(*owner);
  add(*owner, server.server_id, *heir);

  owner->send(C::LeaveServer{server.server_id});
  EXPECT_EQ(owner->window.next_as<E::Error>().text.id(), "core-check-status-10");

  // Without its channel list the server is not left: nothing local could go with it.
  const std::string base = "/v1/servers/" + server.server_id.to_string();
  // The refusal is used up by the heir's attempt. The owner's leaving further down gets its
  // channel list again.
  node_->add_fault(base + "/channels", testnode::Fault::refuse(500, "{}"));
  const std::size_t before = request_count(*node_);
  heir->send(C::LeaveServer{server.server_id});
  heir->window.next_as<E::Error>();
  // The failed read of the channels is in the log as well, but it is no change and does not count
  // here.
  EXPECT_FALSE(any_change(requests_since(*node_, before), base));

  // The heir is still a member because the attempt to leave was stopped. Otherwise there would be
  // nobody to hand the server to.
  owner->send(C::TransferServerOwnership{server.server_id, heir->id});
  EXPECT_EQ(english(owner->window.next_as<E::Notice>().text), "server ownership transferred");
  auto members = owner->window.next_as<E::ServerMembers>().members;
  EXPECT_TRUE(std::ranges::find_if(members, [&](const auto& m) { return m.user_id == heir->id; })->is_owner);

  // The former owner is now a plain member and may go. It had only this server, so the refreshed
  // list is empty.
  owner->send(C::LeaveServer{server.server_id});
  EXPECT_EQ(english(owner->window.next_as<E::Notice>().text), "you left the server");
  EXPECT_TRUE(owner->window.next_as<E::Servers>().servers.empty());

  // Deleting comes last and from the heir, who became the owner through the transfer.
  heir->send(C::DeleteServer{server.server_id});
  EXPECT_EQ(english(heir->window.next_as<E::Notice>().text), "server deleted");
  EXPECT_TRUE(heir->window.next_as<E::Servers>().servers.empty());
}

}  // namespace
}  // namespace tirna::backend::testing::servers_tests
