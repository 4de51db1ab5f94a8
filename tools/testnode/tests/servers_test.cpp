// Servers: members, roles, ranks and rights, channels, bans, reports, the moderation log, and
// ownership.

#include "node_test_support.hpp"

namespace tirna::testnode {
namespace {

using namespace testing;

// One bit for each right, joined with | into a role's "permissions" number: kRoles | kKick is 8 +
// 2 = 10.
constexpr int kInvite = 1, kKick = 2, kChannels = 4, kRoles = 8, kMessages = 16, kMentionEveryone = 32;

// Every test starts from one server, "Club", with an owner, a moderator and a plain member. The
// outsider has an account but does not belong to the server, which separates "not_member" answers
// from "forbidden" ones.
class Servers : public NodeTest {
 protected:
  void SetUp() override {
    owner = sign_up("owner");
    mod = sign_up("mod");
    member = sign_up("member");
    outsider = sign_up("outsider");
    server = common::Uuid::random_v4();
    general = common::Uuid::random_v4();
    base = "/v1/servers/" + str(server);
    // The ids are chosen by the client. The null channel name leaves the naming to the node, and
    // ListsAndStandings expects "general".
    ASSERT_EQ(post("/v1/servers", {{"channel_id", str(general)}, {"first_channel_name", nullptr}, {"name", "Club"},
                                   {"server_id", str(server)}}, owner.token).status, 204);
    // ASSERT ends SetUp at the first failure, and GoogleTest then skips the test body, so no test
    // runs on a half-built server.
    for (const Account* a : {&mod, &member}) ASSERT_EQ(post(base + "/members", {{"username", a->name}}, owner.token).status, 204);
    // The moderator's role: every right but roles, rank 10.
    mod_role = role("moderators", kInvite | kKick | kChannels | kMessages | kMentionEveryone, 10, owner);
    // This assignment is also the first line of the moderation log, so tests that read the log
    // must allow for one "role_change" entry.
    ASSERT_EQ(patch(base + "/members/" + str(mod.id) + "/role", {{"role_id", mod_role}}, owner.token).status, 204);
  }
  // Returns the id of the new role, or an empty string when the reply object has no "roleId". The
  // rank and rights are checked against `by`, so a test can create roles as somebody other than
  // the owner.
  std::string role(const std::string& name, int permissions, int rank, const Account& by) {
    const Got made = post(base + "/roles", {{"name", name}, {"permissions", permissions}, {"rank", rank}}, by.token);
    EXPECT_EQ(made.status, 200) << made.body;
    return made.value().value("roleId", "");
  }
  // `asking` has to belong to the server: an outsider's request is refused, and the missing
  // "authority" would then read as null.
  json authority(const Account& of, const Account& asking) {
    return get(base + "/members/" + str(of.id) + "/role", asking.token).value()["authority"];
  }
  // The creator matters for a private channel, which starts without the server's other members.
  common::Uuid channel(bool is_private, const Account& by) {
    const auto id = common::Uuid::random_v4();
    EXPECT_EQ(post(base + "/channels", {{"channel_id", str(id)}, {"is_private", is_private}, {"name", "side"},
                                        {"voice_encrypted", true}}, by.token).status, 204);
    return id;
  }

  Account owner, mod, member, outsider;
  common::Uuid server, general;
  std::string base, mod_role;
};

TEST_F(Servers, ListsAndStandings) {
  const json mine = get("/v1/servers", mod.token).value();
  ASSERT_EQ(mine.size(), 1u);
  // Compares the whole object, so a field added to or dropped from the reply fails here as well as
  // a wrong value.
  EXPECT_EQ(mine[0], (json{{"id", str(server)}, {"name", "Club"}, {"roleName", "moderators"}, {"isOwner", false},
                           {"voiceEncryptedDefault", true}}));
  // Belonging to no server is an empty list, not an error.
  EXPECT_EQ(get("/v1/servers", outsider.token).value(), json::array());
  EXPECT_EQ(get(base + "/my_role", owner.token).value()["authority"]["isOwner"], true);
  // Asking for one's own role as an outsider succeeds with a null authority, while asking for
  // another member's role is refused with "not_member".
  EXPECT_EQ(get(base + "/my_role", outsider.token).value(), (json{{"authority", nullptr}}));
  // 55 is the moderator's mask from SetUp: 1 + 2 + 4 + 16 + 32, with 8 for roles left out.
  EXPECT_EQ(authority(mod, member), (json{{"isOwner", false}, {"roleId", mod_role}, {"roleName", "moderators"},
                                          {"permissions", 55}, {"rank", 10}}));
  EXPECT_EQ(get(base + "/members/" + str(mod.id) + "/role", outsider.token).code(), "not_member");

  const json members = get(base + "/members", member.token).value();
  // Owner, mod and member; the outsider is not counted. The expected order has the owner first and
  // the plain member last.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0]["username"], "owner");
  EXPECT_EQ(members[0]["isOwner"], true);
  EXPECT_EQ(members[2]["roleName"], "member");
  // Null because sign_up sends no display name.
  EXPECT_EQ(members[2]["display_name"], nullptr);
  EXPECT_EQ(get(base + "/members", outsider.token).code(), "not_member");

  const json channels = get(base + "/channels", member.token).value();
  EXPECT_EQ(channels, (json::array({{{"id", str(general)}, {"name", "general"}, {"isPrivate", false}, {"categoryId", nullptr},
                                     {"slowModeSecs", 0}}})));
  // The first channel is a conversation of the owner.
  EXPECT_EQ(get("/v1/conversations/" + str(general) + "/my_role", owner.token).value(), (json{{"role", "owner"}}));
}

TEST_F(Servers, RightsGateTheManagersRequests) {
  struct Case {
    std::string what;
    Got got;
  };
  // All the requests are sent while this array is built, in the order listed, before the first
  // check runs. Most are made as the plain member. Creating a role is tried by the moderator,
  // whose role has every right but that one.
  const Case refused[] = {
      {"add member", post(base + "/members", {{"username", "outsider"}}, member.token)},
      {"create role", post(base + "/roles", {{"name", "x"}, {"permissions", 0}, {"rank", 0}}, mod.token)},
      {"create channel", post(base + "/channels", {{"channel_id", str(common::Uuid::random_v4())}, {"is_private", false},
                                                   {"name", "c"}, {"voice_encrypted", true}}, member.token)},
      {"invite", post(base + "/invites", {{"expires_at", nullptr}, {"max_uses", nullptr}}, member.token)},
      {"join requests", get(base + "/join_requests", member.token)},
      {"kick", del(base + "/members/" + str(mod.id), member.token)},
      {"bans", get(base + "/bans", member.token)},
      {"mod log", get(base + "/mod_log", member.token)},
      {"reports", get(base + "/reports", member.token)},
      {"slow mode", put(base + "/channels/" + str(general) + "/slow_mode", {{"seconds", 5}}, member.token)},
  };
  for (const Case& c : refused) {
    // The label after << names the request, since the line number is the same for each round of
    // the loop.
    EXPECT_EQ(c.got.status, 403) << c.what;
    EXPECT_EQ(c.got.code(), "forbidden") << c.what;
  }
  // Somebody outside the server is told "not_member" before rights come into question; a plain
  // member may read this list.
  EXPECT_EQ(get(base + "/roles", outsider.token).code(), "not_member");
  // The owner holds every right whatever its role says.
  EXPECT_EQ(get(base + "/bans", owner.token).status, 200);
}

TEST_F(Servers, RanksBoundWhatAManagerMayDo) {
  // Give the moderator the roles right too.
  const std::string managers = role("managers", kRoles | kKick, 10, owner);
  // The new role replaces the old one, so the moderator now holds roles and kick, still at rank
  // 10.
  ASSERT_EQ(patch(base + "/members/" + str(mod.id) + "/role", {{"role_id", managers}}, owner.token).status, 204);
  // A manager can create roles strictly below their own rank: 10 against 10 is refused, and 9 on
  // the next line passes.
  EXPECT_EQ(post(base + "/roles", {{"name", "peer"}, {"permissions", 0}, {"rank", 10}}, mod.token).code(), "insufficient_rank");
  const std::string helpers = role("helpers", kInvite, 9, mod);
  ASSERT_FALSE(helpers.empty());
  // The role being handed out counts too: "moderators" has rank 10, equal to the asker's, though
  // the member receiving it stands lower.
  EXPECT_EQ(patch(base + "/members/" + str(member.id) + "/role", {{"role_id", mod_role}}, mod.token).code(),
            "insufficient_rank");
  // Both sides are below 10 here: the member has the default role and "helpers" has rank 9.
  EXPECT_EQ(patch(base + "/members/" + str(member.id) + "/role", {{"role_id", helpers}}, mod.token).status, 204);
  // The owner is out of a manager's reach, for a role change here and for a kick further down,
  // even when the right itself is held.
  EXPECT_EQ(patch(base + "/members/" + str(owner.id) + "/role", {{"role_id", helpers}}, mod.token).code(), "insufficient_rank");
  // Nobody ranks below themselves, so a manager cannot change their own role, not even to a lower
  // one.
  EXPECT_EQ(patch(base + "/members/" + str(mod.id) + "/role", {{"role_id", helpers}}, mod.token).code(), "insufficient_rank");
  EXPECT_EQ(del(base + "/members/" + str(owner.id), mod.token).code(), "insufficient_rank");
  // The moderator's own role has rank 10 as well, so it cannot be deleted by those who hold it.
  EXPECT_EQ(del(base + "/roles/" + managers, mod.token).code(), "insufficient_rank");

  // Roles listed with the default first; deleting a role moves its members to the default.
  const json roles = get(base + "/roles", member.token).value();
  // The default role, "moderators", "managers" and "helpers"; the refused "peer" left nothing
  // behind.
  ASSERT_EQ(roles.size(), 4u);
  EXPECT_EQ(roles[0]["isDefault"], true);
  // Even the owner cannot delete the default role, as members of deleted roles fall back to it.
  EXPECT_EQ(del(base + "/roles/" + roles[0]["id"].get<std::string>(), owner.token).code(), "default_role");
  EXPECT_EQ(del(base + "/roles/" + helpers, mod.token).status, 204);
  EXPECT_EQ(authority(member, owner)["roleName"], "member");
}

TEST_F(Servers, KicksAndBansWithTheirDurations) {
  // A plain kick leaves no ban, so the same person can be added again two requests later.
  EXPECT_EQ(del(base + "/members/" + str(member.id), mod.token).status, 204);
  EXPECT_EQ(get("/v1/servers", member.token).value(), json::array());
  ASSERT_EQ(post(base + "/members", {{"username", "member"}}, mod.token).status, 204);

  // A ban also removes the member. The duration gives it an end, which the list shows as a string
  // in "expires_at".
  ASSERT_EQ(del(base + "/members/" + str(member.id) + "?ban=true&ban_duration_secs=3600", mod.token).status, 204);
  // Somebody who is not in the server can be banned too. Without a duration the ban has no end and
  // "expires_at" is null.
  ASSERT_EQ(del(base + "/members/" + str(outsider.id) + "?ban=true", mod.token).status, 204);
  const json bans = get(base + "/bans", mod.token).value();
  ASSERT_EQ(bans.size(), 2u);
  EXPECT_EQ(bans[0]["username"], "member");
  EXPECT_TRUE(bans[0]["expires_at"].is_string());
  EXPECT_EQ(bans[1]["expires_at"], nullptr);
  // The ban binds the owner as well: it has to be lifted before the person can be added.
  EXPECT_EQ(post(base + "/members", {{"username", "member"}}, owner.token).code(), "banned");
  // Adding the person straight to a channel does not get round the server's ban.
  EXPECT_EQ(post(base + "/channels/" + str(general) + "/members", {{"username", "outsider"}}, owner.token).code(), "banned");

  // A ban of 0 seconds is over at once.
  ASSERT_EQ(del(base + "/bans/" + str(member.id), mod.token).status, 204);
  // An id that belongs to no account is answered with 404 and leaves no entry in the log checked
  // below.
  ASSERT_EQ(del(base + "/members/" + str(common::Uuid::random_v4()) + "?ban=true", mod.token).status, 404);
  // The member is out of the server since the first ban, which does not prevent a second one. With
  // 0 seconds it has already ended when the next request adds them.
  ASSERT_EQ(del(base + "/members/" + str(member.id) + "?ban=true&ban_duration_secs=0", mod.token).status, 204);
  EXPECT_EQ(post(base + "/members", {{"username", "member"}}, owner.token).status, 204);
  // A negative duration is refused, so the member just added stays and the log gains nothing.
  EXPECT_EQ(del(base + "/members/" + str(member.id) + "?ban_duration_secs=-1&ban=true", mod.token).status, 400);

  std::vector<std::string> actions;
  for (const auto& entry : get(base + "/mod_log", mod.token).value()) actions.push_back(entry["action"]);
  // Traced through the test: the role change from SetUp, the kick, the bans of member and
  // outsider, the unban, then the ban of 0 seconds. Additions of members and the requests answered
  // with 404 and 400 are not in it.
  EXPECT_EQ(actions, (std::vector<std::string>{"role_change", "kick", "ban", "ban", "unban", "ban"}));
}

TEST_F(Servers, PublicChannelsHoldEveryMemberPrivateOnesTheirOwn) {
  const auto side = channel(false, mod);
  const auto secret = channel(true, mod);
  const std::string side_members = "/v1/conversations/" + str(side) + "/members";
  // Owner, mod and member are all in the new public channel, though nobody added them one by one.
  EXPECT_EQ(get(side_members, member.token).value().size(), 3u);
  EXPECT_EQ(get("/v1/conversations/" + str(secret) + "/members", member.token).code(), "not_member");
  EXPECT_EQ(get(base + "/channels", member.token).value().size(), 2u);  // the private one is not shown
  // The moderator created the private channel and so sees all three: "general", the public one and
  // the private one.
  EXPECT_EQ(get(base + "/channels", mod.token).value().size(), 3u);

  ASSERT_EQ(post(base + "/channels/" + str(secret) + "/members", {{"username", "member"}}, mod.token).status, 204);
  EXPECT_EQ(get(base + "/channels", member.token).value().size(), 3u);
  // The member needs no right for this, as they are removing themselves.
  EXPECT_EQ(del(base + "/channels/" + str(secret) + "/members/" + str(member.id), member.token).status, 204);
  EXPECT_EQ(get(base + "/channels", member.token).value().size(), 2u);

  // Leaving takes the member out of every channel; the owner cannot leave.
  ASSERT_EQ(post(base + "/leave", json::object(), member.token).status, 204);
  // Down from 3 to owner and mod, so leaving the server also reached the channel's own member
  // list.
  EXPECT_EQ(get(side_members, mod.token).value().size(), 2u);
  EXPECT_EQ(post(base + "/leave", json::object(), owner.token).code(), "owner_cannot_leave");
  EXPECT_EQ(post(base + "/leave", json::object(), outsider.token).code(), "not_member");
}

TEST_F(Servers, SlowModeHoldsBackChatButNotCommitsOrModerators) {
  ASSERT_EQ(put(base + "/channels/" + str(general) + "/slow_mode", {{"seconds", 3600}}, mod.token).status, 204);
  EXPECT_EQ(get(base + "/channels", member.token).value()[0]["slowModeSecs"], 3600);
  // "general" was created before the member joined the server, so the test puts them into the
  // channel explicitly.
  ASSERT_EQ(post(base + "/channels/" + str(general) + "/members", {{"username", "member"}}, owner.token).status, 204);
  // The first message passes and starts the interval; the next one, sent at once, is held back.
  EXPECT_EQ(post_message(general, member).status, 200);
  const Got held = post_message(general, member);
  EXPECT_EQ(held.status, 429);
  EXPECT_EQ(held.code(), "slow_mode");
  // Close to the full 3600 seconds should be left. The bound of 3500 allows 100 seconds for a slow
  // test run.
  EXPECT_GT(held.value()["retry_after"].get<int>(), 3500);
  // A message marked as not to be pushed goes through although the interval has hardly begun, and
  // so does one that carries a commit epoch.
  EXPECT_EQ(post_message(general, member, {{"push", false}}).status, 200);
  EXPECT_EQ(post_message(general, member, {{"commit_epoch", 0}, {"push", false}}).status, 200);
  // Two in a row, because a single message would pass under slow mode too.
  EXPECT_EQ(post_message(general, owner).status, 200);
  EXPECT_EQ(post_message(general, owner).status, 200);
  // Negative seconds are a bad request even from somebody who holds the right to set slow mode.
  EXPECT_EQ(put(base + "/channels/" + str(general) + "/slow_mode", {{"seconds", -1}}, mod.token).status, 400);
}

TEST_F(Servers, ModeratedDeletionsAndReports) {
  ASSERT_EQ(post(base + "/channels/" + str(general) + "/members", {{"username", "member"}}, owner.token).status, 204);
  // The id is kept because the reports, the deletion and the list of moderated deletions all refer
  // to it.
  const std::int64_t message = post_message(general, member).value()["id"];
  const std::string channel_path = "/v1/conversations/" + str(general);

  // The reporter supplies the text, since the message itself was posted as a ciphertext field.
  const Got report = post("/v1/reports", {{"conversation_id", str(general)}, {"message_id", message}, {"reason", nullptr},
                                          {"text", "rude"}}, owner.token);
  ASSERT_EQ(report.status, 200);
  const std::int64_t report_id = report.value()["id"];
  // No message has the id 99 here, as just one has been posted, so a member of the channel gets
  // 404. The outsider below names a real message and is refused for not being a member.
  EXPECT_EQ(post("/v1/reports", {{"conversation_id", str(general)}, {"message_id", 99}, {"reason", nullptr},
                                 {"text", "?"}}, owner.token).status, 404);
  EXPECT_EQ(post("/v1/reports", {{"conversation_id", str(general)}, {"message_id", message}, {"reason", nullptr},
                                 {"text", "?"}}, outsider.token).code(), "not_member");
  const json listed = get(base + "/reports", mod.token).value();
  ASSERT_EQ(listed.size(), 1u);
  // The report was sent with ids; the list gives names for the channel, the author and the
  // reporter.
  EXPECT_EQ(listed[0]["channel_name"], "general");
  EXPECT_EQ(listed[0]["author_username"], "member");
  EXPECT_EQ(listed[0]["reporter_username"], "owner");
  EXPECT_EQ(listed[0]["text"], "rude");

  // The node's administrators see every report.
  EXPECT_EQ(get("/v1/admin/reports", owner.token).code(), "forbidden");
  // Set on the node directly, not by a request. Owning a server does not make anyone an
  // administrator of the node, and an administrator need not belong to the server whose reports
  // they read.
  node_.set_admin("outsider");
  EXPECT_EQ(get("/v1/admin/reports", outsider.token).value().size(), 1u);

  // The member wrote this message and is still refused: this path asks for the right over
  // messages, not for authorship.
  EXPECT_EQ(del(base + "/channels/" + str(general) + "/messages/" + std::to_string(message), member.token).code(), "forbidden");
  ASSERT_EQ(del(base + "/channels/" + str(general) + "/messages/" + std::to_string(message), mod.token).status, 204);
  // A deletion counts once, so a repeat finds nothing.
  EXPECT_EQ(del(base + "/channels/" + str(general) + "/messages/" + std::to_string(message), mod.token).status, 404);
  EXPECT_EQ(get(channel_path + "/messages?since=0", owner.token).value(), json::array());
  // The message is gone from the history, but its id stays listed here, so that a client which
  // already has the message can learn of the deletion.
  EXPECT_EQ(get(channel_path + "/moderated_deletes", member.token).value(), json::array({message}));

  ASSERT_EQ(post(base + "/reports/" + std::to_string(report_id) + "/resolve", {{"resolution", "dismissed"}}, mod.token).status, 204);
  EXPECT_EQ(get(base + "/reports", mod.token).value(), json::array());
  // A resolved report cannot be resolved again; it is treated as unknown.
  EXPECT_EQ(post(base + "/reports/" + std::to_string(report_id) + "/resolve", {{"resolution", "dismissed"}}, mod.token).status, 404);
  const json log = get(base + "/mod_log", mod.token).value();
  // Counted from the end, because the role change from SetUp comes first. The deletion is followed
  // by the dismissal, and the refused requests between them add no entries.
  EXPECT_EQ(log[log.size() - 2]["action"], "delete_message");
  EXPECT_EQ(log[log.size() - 2]["target_username"], "member");
  EXPECT_EQ(log.back()["action"], "report_dismissed");

  // The administrators resolve what is left in the node's list.
  const Got second = post("/v1/reports", {{"conversation_id", str(general)}, {"message_id", message}, {"reason", "spam"},
                                          {"text", "again"}}, member.token);
  const std::string resolve = "/v1/admin/reports/" + std::to_string(second.value()["id"].get<std::int64_t>()) + "/resolve";
  EXPECT_EQ(post(resolve, {{"resolution", "deleted"}}, owner.token).code(), "forbidden");
  // The outsider can do this as the node's administrator, without any role in the server.
  EXPECT_EQ(post(resolve, {{"resolution", "deleted"}}, outsider.token).status, 204);
  // Empty for both reports: the one dismissed through the server's path has left this list as
  // well.
  EXPECT_EQ(get("/v1/admin/reports", outsider.token).value(), json::array());
}

TEST_F(Servers, AMentionOfEveryoneInAChannelNeedsTheRight) {
  ASSERT_EQ(post(base + "/channels/" + str(general) + "/members", {{"username", "member"}}, owner.token).status, 204);
  ASSERT_EQ(post(base + "/channels/" + str(general) + "/members", {{"username", "mod"}}, owner.token).status, 204);
  const std::string check = "/v1/conversations/" + str(general) + "/mass_mention?sender=";
  // The two fields speak of different people: "allowed" is about the sender in the query,
  // "my_role" about the one asking. The moderator's role includes 32, the right to mention
  // everyone.
  EXPECT_EQ(get(check + str(mod.id), member.token).value(), (json{{"allowed", true}, {"my_role", "member"}}));
  // The same question the other way round: the default role lacks the right, whatever the asker's
  // own role holds.
  EXPECT_EQ(get(check + str(member.id), mod.token).value(), (json{{"allowed", false}, {"my_role", "moderators"}}));
}

TEST_F(Servers, InvitesAndJoinRequests) {
  // Two uses are allowed, and the test spends both, one for the outsider and one for a later
  // account.
  const Got invite = post(base + "/invites", {{"expires_at", nullptr}, {"max_uses", 2}}, mod.token);
  ASSERT_EQ(invite.status, 200);
  const std::string invite_id = invite.value()["invite_id"];
  const json listed = get(base + "/invites", mod.token).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["created_by_username"], "mod");
  EXPECT_EQ(listed[0]["max_uses"], 2);
  EXPECT_EQ(listed[0]["use_count"], 0);

  ASSERT_EQ(post("/v1/servers/invites/" + invite_id + "/request", json::object(), outsider.token).status, 204);
  const json requests = get(base + "/join_requests", mod.token).value();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["username"], "outsider");
  // The use is counted when the request is made, before anybody has been let in.
  EXPECT_EQ(get(base + "/invites", mod.token).value()[0]["use_count"], 1);
  ASSERT_EQ(post(base + "/members", {{"username", "outsider"}}, mod.token).status, 204);
  // Adding the person to the server settles their request, so no separate approval is needed.
  EXPECT_EQ(get(base + "/join_requests", mod.token).value(), json::array());
  const Account late = sign_up("late");
  // The second and last use of the invite.
  ASSERT_EQ(post("/v1/servers/invites/" + invite_id + "/request", json::object(), late.token).status, 204);
  const std::int64_t number = get(base + "/join_requests", mod.token).value()[0]["id"];
  EXPECT_EQ(del(base + "/join_requests/" + std::to_string(number), member.token).code(), "forbidden");
  // Turning a request down removes it without making the person a member.
  EXPECT_EQ(del(base + "/join_requests/" + std::to_string(number), mod.token).status, 204);
  EXPECT_EQ(get(base + "/join_requests", mod.token).value(), json::array());

  EXPECT_EQ(del("/v1/servers/invites/" + invite_id, member.token).code(), "forbidden");
  EXPECT_EQ(del("/v1/servers/invites/" + invite_id, mod.token).status, 204);
  // By now the invite has been deleted and its two uses are spent, so a new account is turned
  // away. An id that never existed gets the same code below.
  EXPECT_EQ(post("/v1/servers/invites/" + invite_id + "/request", json::object(), sign_up("later").token).code(),
            "invite_invalid");
  EXPECT_EQ(post("/v1/servers/invites/" + str(common::Uuid::random_v4()) + "/request", json::object(), late.token).code(),
            "invite_invalid");
}

TEST_F(Servers, OwnershipDeletionAndTheOwnersSettings) {
  // Rights do not help here: the moderator may manage channels, but this setting belongs to the
  // owner alone.
  EXPECT_EQ(put(base + "/voice_default", {{"voiceEncrypted", false}}, mod.token).code(), "not_owner");
  ASSERT_EQ(put(base + "/voice_default", {{"voiceEncrypted", false}}, owner.token).status, 204);
  EXPECT_EQ(get("/v1/servers", member.token).value()[0]["voiceEncryptedDefault"], false);

  // Ownership can pass only to somebody in the server; the outsider is answered with 404 although
  // the account exists.
  EXPECT_EQ(put(base + "/owner", {{"user_id", str(outsider.id)}}, owner.token).status, 404);
  EXPECT_EQ(put(base + "/owner", {{"user_id", str(member.id)}}, mod.token).code(), "not_owner");
  ASSERT_EQ(put(base + "/owner", {{"user_id", str(mod.id)}}, owner.token).status, 204);
  EXPECT_EQ(get(base + "/my_role", mod.token).value()["authority"]["isOwner"], true);
  // The former owner loses the power to delete the server as soon as the transfer is done.
  EXPECT_EQ(del(base, owner.token).code(), "not_owner");
  // Possible now because ownership has moved; an owner who tries this is told
  // "owner_cannot_leave".
  ASSERT_EQ(post(base + "/leave", json::object(), owner.token).status, 204);

  ASSERT_EQ(del(base, mod.token).status, 204);
  EXPECT_EQ(get("/v1/servers", member.token).value(), json::array());
  // Deleting the server took the channel's conversation with it, so even the last owner gets 404
  // rather than "not_member".
  EXPECT_EQ(get("/v1/conversations/" + str(general) + "/members", mod.token).status, 404);
}

TEST_F(Servers, OnePersonOwnsALimitedNumberOfServers) {
  // SetUp has already made one server, so these nine bring the owner to ten, and the eleventh is
  // refused.
  for (int i = 1; i < 10; ++i) {
    ASSERT_EQ(post("/v1/servers", {{"channel_id", str(common::Uuid::random_v4())}, {"first_channel_name", "c"},
                                   {"name", "S"}, {"server_id", str(common::Uuid::random_v4())}}, owner.token).status, 204);
  }
  const Got refused = post("/v1/servers", {{"channel_id", str(common::Uuid::random_v4())}, {"first_channel_name", "c"},
                                           {"name", "S"}, {"server_id", str(common::Uuid::random_v4())}}, owner.token);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.code(), "too_many_servers");
  // Asked by the member, who owns no server, so the limit does not interfere. The server id is
  // new; the clash comes from reusing the id of "general" for the channel.
  EXPECT_EQ(post("/v1/servers", {{"channel_id", str(general)}, {"first_channel_name", nullptr}, {"name", "S"},
                                 {"server_id", str(common::Uuid::random_v4())}}, member.token).code(), "already_exists");
}

TEST_F(Servers, SeededCategoriesEmojisAndStickers) {
  // Categories, emojis and stickers are put into the node directly, and the requests below then
  // read them back.
  const auto category = node_.add_category(server, "Talk");
  node_.set_channel_category(server, general, category);
  const auto emoji = node_.add_emoji(server, "party", bytes_of("png-bytes"));
  const auto sticker = node_.add_sticker(server, "cat", bytes_of("sticker-bytes"));
  EXPECT_EQ(get(base + "/categories", member.token).value(), (json::array({{{"id", str(category)}, {"name", "Talk"}}})));
  EXPECT_EQ(get(base + "/channels", member.token).value()[0]["categoryId"], str(category));
  EXPECT_EQ(get(base + "/emojis", member.token).value(), (json::array({{{"id", str(emoji)}, {"name", "party"}}})));
  EXPECT_EQ(get(base + "/stickers", member.token).value(), (json::array({{{"id", str(sticker)}, {"name", "cat"}}})));
  // An emoji's image can be fetched by its id from outside the server, whereas the server's list
  // of emojis is closed to the same account.
  EXPECT_EQ(unb64(get("/v1/emojis/" + str(emoji), outsider.token).value()["image_b64"]), bytes_of("png-bytes"));
  EXPECT_EQ(unb64(get("/v1/stickers/" + str(sticker), member.token).value()["image_b64"]), bytes_of("sticker-bytes"));
  // Emojis and stickers are looked up separately, so the id of one is unknown to the other.
  EXPECT_EQ(get("/v1/stickers/" + str(emoji), member.token).status, 404);
  EXPECT_EQ(get(base + "/emojis", outsider.token).code(), "not_member");
}

}  // namespace
}  // namespace tirna::testnode
