// Server, role, member, invite, channel, emoji, join-request and moderation records.

#include <gtest/gtest.h>

#include "tirna/core/wire/moderation.hpp"
#include "tirna/core/wire/server_content.hpp"
#include "tirna/core/wire/servers.hpp"
#include "wire_test_support.hpp"

namespace tirna::core::wire_tests {
namespace {

using common::json::Fault;
using testing::fault_of;
using testing::fault_text;
using testing::with_uuid;

TEST(WireServers, Summaries) {
  // The first entry lacks voiceEncryptedDefault and the second stops after four values, so both
  // get the default of true; the third sets it to false.
  const auto summaries = read_server_summaries(with_uuid(
      R"([{"id":U,"name":"s","roleName":"r","isOwner":true},[U,"s","r",false],[U,"s","r",false,false]])"));
  ASSERT_TRUE(summaries) << summaries.error().text();
  EXPECT_TRUE((*summaries)[0].voice_encrypted_default);
  EXPECT_TRUE((*summaries)[1].voice_encrypted_default);
  EXPECT_FALSE((*summaries)[2].voice_encrypted_default);
  EXPECT_TRUE(read_server_summaries("[]")->empty());
  // The default covers absence alone: a null in its place is a fault and does not become true.
  EXPECT_EQ(fault_of(read_server_summaries(
                with_uuid(R"([{"id":U,"name":"s","roleName":"r","isOwner":true,"voiceEncryptedDefault":null}])"))),
            Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_server_summaries(with_uuid(R"([{"id":U,"name":"s","roleName":"r","is_owner":true}])"))),
            "missing field `isOwner`");
  // Four values are enough, as the second summary above shows, but the message gives the full
  // field count of five.
  EXPECT_EQ(fault_text(read_server_summaries(with_uuid(R"([[U,"s","r"]])"))),
            "invalid length 3, expected struct ServerSummary with 5 elements");
}

TEST(WireServers, Authority) {
  // Permissions and rank are signed, so negative numbers pass unchanged.
  const auto authority = read_my_server_authority(with_uuid(
      R"({"authority":{"isOwner":false,"roleId":U,"roleName":"mod","permissions":-1,"rank":-7}})"));
  ASSERT_TRUE(authority) << authority.error().text();
  ASSERT_TRUE(authority->authority);
  EXPECT_EQ(authority->authority->permissions, -1);
  EXPECT_EQ(authority->authority->rank, -7);
  // The outer array is the reply record with its single authority field, not a list of members.
  // The inner one holds isOwner, roleId, roleName, permissions and rank in that order.
  const auto positional = read_member_authority(with_uuid(R"([[true,U,"owner",7,100]])"));
  ASSERT_TRUE(positional);
  EXPECT_TRUE(positional->authority->is_owner);
  // Swapping the first two values puts a UUID where the boolean belongs, and positions are not
  // matched up by type.
  EXPECT_EQ(fault_of(read_member_authority(with_uuid(R"([[U,true,"owner",7,100]])"))), Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_member_authority(with_uuid(R"([[true,U,"owner",7]])"))),
            "invalid length 4, expected struct MemberAuthority with 5 elements in `authority`");
  // A missing key, a null and [null] are successful reads without an authority, so a caller has to
  // look at the inner value as well as at the result. An empty array is a fault instead.
  for (const char* none : {"{}", R"({"authority":null})", "[null]"}) {
    const auto read_back = read_my_server_authority(none);
    ASSERT_TRUE(read_back) << none;
    EXPECT_FALSE(read_back->authority) << none;
  }
  EXPECT_EQ(fault_text(read_my_server_authority("[]")), "invalid length 0, expected struct Resp with 1 element");
  // 4294967295 has the same 32 bits as -1, but it is reported as out of range and not wrapped
  // round to it.
  EXPECT_EQ(fault_of(read_member_authority(with_uuid(
                R"({"authority":{"isOwner":false,"roleId":U,"roleName":"m","permissions":4294967295,"rank":1}})"))),
            Fault::integer_out_of_range);
}

TEST(WireServers, RolesMembersAndBans) {
  const auto roles = read_server_roles(with_uuid(R"([[U,"everyone",0,0,true]])"));
  ASSERT_TRUE(roles);
  EXPECT_TRUE((*roles)[0].is_default);
  EXPECT_EQ(fault_text(read_server_roles(with_uuid(R"([{"id":U,"name":"n","permissions":1,"rank":1}])"))),
            "missing field `isDefault`");
  EXPECT_EQ(read_created_role_id(with_uuid(R"({"roleId":U})"))->role_id, testing::test_uuid());
  // Key matching is case-sensitive: roleid does not stand in for roleId.
  EXPECT_EQ(fault_text(read_created_role_id(with_uuid(R"({"roleid":U})"))), "missing field `roleId`");

  // An object may drop display_name, while the array keeps a null in third place so that the
  // values after it stay in position.
  const auto members = read_server_members(with_uuid(
      R"([{"user_id":U,"username":"u","roleId":U,"roleName":"r","permissions":0,"rank":0,"isOwner":false},)"
      R"([U,"u",null,U,"r",0,0,true]])"));
  ASSERT_TRUE(members) << members.error().text();
  EXPECT_FALSE((*members)[0].display_name);
  EXPECT_TRUE((*members)[1].is_owner);
  // Without that null the values move up by one: the UUID lands in the display_name place and "r"
  // in the roleId place.
  EXPECT_FALSE(read_server_members(with_uuid(R"([[U,"u",U,"r",0,0,true]])")));
  EXPECT_EQ(fault_text(read_server_members(with_uuid(R"([[U,"u",null,U,"r",0,0]])"))),
            "invalid length 7, expected struct ServerMember with 8 elements");

  // expires_at may be a missing key, a null or a text. In an array its place must be filled, so
  // the three-value ban below is a fault.
  const auto bans = read_server_bans(with_uuid(R"([{"user_id":U,"username":"u","banned_at":"b"},[U,"u","b",null],[U,"u","b","e"]])"));
  ASSERT_TRUE(bans);
  EXPECT_FALSE((*bans)[0].expires_at);
  EXPECT_FALSE((*bans)[1].expires_at);
  EXPECT_EQ((*bans)[2].expires_at, "e");
  EXPECT_EQ(fault_text(read_server_bans(with_uuid(R"([{"user_id":U,"username":"u"}])"))), "missing field `banned_at`");
  EXPECT_EQ(fault_text(read_server_bans(with_uuid(R"([[U,"u","b"]])"))),
            "invalid length 3, expected struct ServerBan with 4 elements");
}

TEST(WireServerContent, InvitesAndChannels) {
  const auto invites = read_server_invites(with_uuid(
      R"([{"invite_id":U,"created_by_username":"a","created_at":"c","use_count":0},)"
      R"({"invite_id":U,"created_by_username":"a","created_at":"c","expires_at":null,"max_uses":null,"use_count":2}])"));
  ASSERT_TRUE(invites) << invites.error().text();
  EXPECT_FALSE((*invites)[0].expires_at || (*invites)[0].max_uses);
  EXPECT_EQ((*invites)[1].use_count, 2);
  // The fields shared by the fault cases. It is joined to the rest before with_uuid runs, so its
  // bare U is replaced along with any other.
  const std::string base = R"("invite_id":U,"created_by_username":"a","created_at":"c")";
  EXPECT_EQ(fault_text(read_server_invites(with_uuid("[{" + base + "}]"))), "missing field `use_count`");
  // 2147483648 is one above the largest signed 32-bit number, so it is a whole number of the right
  // kind that does not fit. The 1.5 below is not an integer at all and gets wrong_kind.
  EXPECT_EQ(fault_of(read_server_invites(with_uuid("[{" + base + R"(,"max_uses":2147483648,"use_count":0}])"))),
            Fault::integer_out_of_range);
  EXPECT_EQ(fault_of(read_server_invites(with_uuid("[{" + base + R"(,"max_uses":1.5,"use_count":0}])"))),
            Fault::wrong_kind);
  EXPECT_EQ(fault_of(read_server_invites(with_uuid("[{" + base + R"(,"use_count":null}])"))), Fault::wrong_kind);
  // use_count comes last and is required, so the nullable values before it cannot be left off an
  // array.
  EXPECT_EQ(fault_text(read_server_invites(with_uuid(R"([[U,"a","c",null,null]])"))),
            "invalid length 5, expected struct ServerInviteInfo with 6 elements");
  EXPECT_EQ(read_server_invite_id(with_uuid("[U]"))->invite_id, testing::test_uuid());

  // The array order is id, name, isPrivate, categoryId, slowModeSecs. The last two may be cut off,
  // but a missing name needs a null because isPrivate follows it.
  const auto channels = read_channels(with_uuid(
      R"([{"id":U,"isPrivate":false},{"id":U,"name":"c","isPrivate":true,"categoryId":null,"slowModeSecs":30},)"
      R"([U,null,true],[U,"c",false,U],[U,"c",false,null,5]])"));
  ASSERT_TRUE(channels) << channels.error().text();
  const auto& c = *channels;
  // Slow mode is a plain number with a default of 0, unlike the name and category, which can be
  // empty.
  EXPECT_TRUE(!c[0].name && !c[0].is_private && !c[0].category_id && c[0].slow_mode_secs == 0);
  EXPECT_TRUE(c[1].is_private && !c[1].category_id && c[1].slow_mode_secs == 30);
  EXPECT_TRUE(c[2].is_private && !c[2].name && !c[2].category_id && c[2].slow_mode_secs == 0);
  EXPECT_EQ(c[3].category_id, testing::test_uuid());
  EXPECT_EQ(c[4].slow_mode_secs, 5);
  EXPECT_EQ(fault_text(read_channels(with_uuid(R"([{"id":U,"name":"c"}])"))), "missing field `isPrivate`");
  // categoryId accepts null, but slowModeSecs does not: its default applies to a missing key
  // alone.
  EXPECT_EQ(fault_of(read_channels(with_uuid(R"([{"id":U,"isPrivate":true,"slowModeSecs":null}])"))), Fault::wrong_kind);
  // Two values stop short of isPrivate, which has no default.
  EXPECT_EQ(fault_text(read_channels(with_uuid(R"([[U,"c"]])"))), "invalid length 2, expected struct Channel with 5 elements");
  // A single channel object is not taken as a list of one.
  EXPECT_EQ(fault_of(read_channels(with_uuid(R"({"id":U})"))), Fault::wrong_kind);
}

TEST(WireServerContent, CategoriesEmojiAndJoinRequests) {
  EXPECT_EQ(read_categories(with_uuid(R"([[U,"General"]])"))->front().name, "General");
  EXPECT_EQ(fault_text(read_categories(with_uuid("[[U]]"))), "invalid length 1, expected struct Category with 2 elements");
  const std::string emoji_body = with_uuid(R"([{"id":U,"name":"party"},[U,"cat"]])");
  const auto emoji = read_server_emojis(emoji_body);
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->size(), 2u);
  EXPECT_EQ((*emoji)[1].name, "cat");
  EXPECT_EQ(fault_text(read_server_emojis(with_uuid("[[U]]"))), "invalid length 1, expected struct ServerEmoji with 2 elements");
  // Whitespace around and inside the brackets makes no difference to an empty list.
  for (const char* empty : {"[]", " [ ] "}) {
    EXPECT_TRUE(read_categories(empty)->empty());
    EXPECT_TRUE(read_server_join_requests(empty)->empty());
  }
  EXPECT_EQ(read_server_join_requests(with_uuid(R"([{"id":7,"user_id":U,"username":"u"}])"))->front().id, 7);
  // Join requests have integer ids, unlike the UUIDs that name users, so a UUID here is the wrong
  // kind.
  EXPECT_EQ(fault_of(read_server_join_requests(with_uuid(R"([{"id":U,"user_id":U,"username":"u"}])"))), Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_server_join_requests(with_uuid(R"([[7,U]])"))),
            "invalid length 2, expected struct ServerJoinRequest with 3 elements");
}

TEST(WireModeration, ModLog) {
  // The unknown key x appears twice in the last entry and is tolerated. A repeat of a known key is
  // a fault, as the actor_username case below shows.
  const auto log = read_mod_log(
      R"([{"actor_username":"a","action":"Kick ","created_at":"t"},["a","mute",null,null,"t"],)"
      R"({"actor_username":"a","action":"ban","target_username":"b","detail":"d","created_at":"t","x":1,"x":2}])");
  ASSERT_TRUE(log) << log.error().text();
  // The action is kept letter for letter, including its capital and the trailing space.
  EXPECT_EQ((*log)[0].action, "Kick ");
  EXPECT_FALSE((*log)[1].target_username || (*log)[1].detail);
  EXPECT_EQ((*log)[2].detail, "d");
  EXPECT_EQ(fault_text(read_mod_log(R"([{"actor_username":"a","action":"ban"}])")), "missing field `created_at`");
  // The array has all five values, but the last is created_at, which may not be null, unlike
  // target_username and detail before it.
  EXPECT_EQ(fault_of(read_mod_log(R"([["a","ban",null,null,null]])")), Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_mod_log(R"([["a","ban",null,null]])")),
            "invalid length 4, expected struct ModLogEntry with 5 elements");
  // action and created_at are missing too, yet the repeated key is what gets reported.
  EXPECT_EQ(fault_text(read_mod_log(R"([{"actor_username":"a","actor_username":"b"}])")),
            "duplicate field `actor_username`");
  EXPECT_EQ(fault_of(read_mod_log("{}")), Fault::wrong_kind);
}

TEST(WireModeration, Reports) {
  // The first id is the largest signed 64-bit number. The second entry gives author_id in capitals
  // and inside braces, and it still equals the plain test UUID.
  const auto reports = read_reports(with_uuid(
      R"([{"id":9223372036854775807,"conversation_id":U,"message_id":4,"text":"t","created_at":"c"},)"
      R"([1,U,null,2,null,"{67E55044-10B1-426F-9247-BB680E5FE0C8}",null,"t",null,"c"]])"));
  ASSERT_TRUE(reports) << reports.error().text();
  EXPECT_EQ((*reports)[0].id, INT64_MAX);
  EXPECT_FALSE((*reports)[0].channel_name || (*reports)[0].author_id || (*reports)[0].reason);
  EXPECT_EQ((*reports)[1].author_id, testing::test_uuid());
  // Holds the required fields other than id, so each case below can put its own id, and an
  // author_id where needed, in front.
  const std::string base = R"("conversation_id":U,"message_id":4,"text":"t","created_at":"c")";
  // One more than the largest signed 64-bit number: out of range, not rounded or wrapped.
  EXPECT_EQ(fault_of(read_reports(with_uuid(R"([{"id":9223372036854775808,)" + base + "}]"))),
            Fault::integer_out_of_range);
  EXPECT_EQ(fault_of(read_reports(with_uuid(R"([{"id":7.0,)" + base + "}]"))), Fault::wrong_kind);
  EXPECT_EQ(fault_of(read_reports(with_uuid(R"([{"id":"7",)" + base + "}]"))), Fault::wrong_kind);
  // author_id is optional, but a text given for it must be a UUID. A bad one is a fault and is not
  // treated as no author, which is what the null in the next case means.
  EXPECT_EQ(fault_of(read_reports(with_uuid(R"([{"id":7,"author_id":"x",)" + base + "}]"))), Fault::not_a_uuid);
  const auto null_author = read_reports(with_uuid(R"([{"id":7,"author_id":null,)" + base + "}]"));
  ASSERT_TRUE(null_author);
  EXPECT_FALSE(null_author->front().author_id);
  // text is missing as well; the fault names message_id, the earlier of the two in field order.
  EXPECT_EQ(fault_text(read_reports(with_uuid(R"([{"id":7,"conversation_id":U,"created_at":"c"}])"))),
            "missing field `message_id`");
  EXPECT_EQ(fault_text(read_reports(with_uuid(R"([[1,U,null,2,null,null,null,"t",null]])"))),
            "invalid length 9, expected struct Report with 10 elements");
}

}  // namespace
}  // namespace tirna::core::wire_tests
