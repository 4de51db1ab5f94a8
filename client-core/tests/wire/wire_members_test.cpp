// Conversation member and setting records.

#include <gtest/gtest.h>

#include "tirna/core/wire/members.hpp"
#include "wire_test_support.hpp"

namespace tirna::core::wire_tests {
namespace {

using common::json::Fault;
using testing::fault_of;
using testing::fault_text;
using testing::with_uuid;

// Records come either as objects, matched by key, or as arrays, matched by position, and one list
// may mix the two. The three entries here cover a missing display_name key, a null one and an
// empty string.
TEST(WireMembers, MembersWithRoles) {
  const auto members = read_members_with_roles(with_uuid(
      R"([{"user_id":U,"username":"a","role":"Owner"},{"user_id":U,"username":"b","role":"x","display_name":null},)"
      R"([U,"c","moderator",""]])"));
  ASSERT_TRUE(members) << members.error().text();
  EXPECT_EQ((*members)[0].role, "Owner");
  EXPECT_FALSE((*members)[0].display_name);
  EXPECT_FALSE((*members)[1].display_name);
  // An empty display name stays an empty string and is not folded into "no name".
  EXPECT_EQ((*members)[2].display_name, "");
  EXPECT_EQ(fault_text(read_members_with_roles(with_uuid(R"([{"user_id":U,"username":"a"}])"))), "missing field `role`");
  // The object form may leave display_name out, but the array form must still hold its place with
  // null, so three values are a fault.
  EXPECT_EQ(fault_text(read_members_with_roles(with_uuid(R"([[U,"a","owner"]])"))),
            "invalid length 3, expected struct MemberWithRole with 4 elements");
}

TEST(WireMembers, RequestsBlocksAndLevels) {
  const auto requests = read_join_requests(with_uuid(R"([{"id":-3,"user_id":U,"username":"u"}])"));
  ASSERT_TRUE(requests);
  EXPECT_EQ((*requests)[0].id, -3);
  // Ids are not converted: the string "3" is refused, and so is 7.0 below, although its value is
  // whole.
  EXPECT_EQ(fault_of(read_join_requests(with_uuid(R"([{"id":"3","user_id":U,"username":"u"}])"))), Fault::wrong_kind);
  EXPECT_EQ(fault_of(read_join_requests(with_uuid(R"([{"id":7.0,"user_id":U,"username":"u"}])"))), Fault::wrong_kind);
  EXPECT_EQ(fault_text(read_join_requests(with_uuid(R"([[1,U]])"))),
            "invalid length 2, expected struct JoinRequest with 3 elements");

  EXPECT_EQ(read_blocked_users(with_uuid(R"([[U,"b"]])"))->front().username, "b");
  EXPECT_EQ(fault_text(read_blocked_users(with_uuid("[[U]]"))),
            "invalid length 1, expected struct BlockedUser with 2 elements");

  const auto levels = read_notification_levels(with_uuid(R"([[U,"mentions"],{"conversation_id":U,"level":"loud"}])"));
  ASSERT_TRUE(levels);
  // The level is kept as the text that came in; an unfamiliar word such as "loud" does not fail
  // the read.
  EXPECT_EQ((*levels)[1].level, "loud");
  EXPECT_EQ(fault_text(read_notification_levels(with_uuid("[[U]]"))), "invalid length 1, expected struct Row with 2 elements");
}

TEST(WireMembers, MassMentionAndRoleReplies) {
  EXPECT_FALSE(read_mass_mention_check(R"({"allowed":true})")->my_role);
  // In an object my_role may be missing, but an array has to spell out the null: [true,null]
  // reads, while [true] is one value short.
  EXPECT_FALSE(read_mass_mention_check("[true,null]")->my_role);
  EXPECT_EQ(read_mass_mention_check(R"([false,"moderator"])")->my_role, "moderator");
  EXPECT_EQ(fault_text(read_mass_mention_check("[true]")),
            "invalid length 1, expected struct MassMentionCheck with 2 elements");

  EXPECT_FALSE(read_my_role(R"({"role":null})")->role);
  EXPECT_FALSE(read_my_role("{}")->role);
  EXPECT_EQ(read_my_role(R"(["moderator"])")->role, "moderator");
  EXPECT_EQ(read_member_role(R"({"role":"OWNER"})")->role, "OWNER");
}

TEST(WireMembers, ListsFlagsAndNames) {
  EXPECT_TRUE(read_typing_users(R"({"user_ids":[]})")->user_ids.empty());
  EXPECT_EQ(read_presence_users(with_uuid(R"({"user_ids":[U]})"))->user_ids.size(), 1u);
  // A null list is not taken as an empty one; no users has to be written as [].
  EXPECT_EQ(fault_of(read_typing_users(R"({"user_ids":null})")), Fault::wrong_kind);
  EXPECT_EQ(read_conversation_invite_id(with_uuid(R"({"invite_id":U})"))->invite_id, testing::test_uuid());
  EXPECT_EQ(read_voice_unencrypted_conversations(with_uuid(R"({"conversation_ids":[U,U]})"))->conversation_ids.size(), 2u);

  EXPECT_TRUE(read_voice_encrypted(R"({"voiceEncrypted":true})")->voice_encrypted);
  EXPECT_EQ(fault_of(read_voice_encrypted(R"({"voiceEncrypted":null})")), Fault::wrong_kind);
  EXPECT_EQ(fault_of(read_voice_encrypted(R"({"voiceEncrypted":"true"})")), Fault::wrong_kind);
  // The key must match exactly. The snake_case spelling counts as an unknown key and is skipped,
  // so the fault names the missing camelCase one.
  EXPECT_EQ(fault_text(read_voice_encrypted(R"({"voice_encrypted":true})")), "missing field `voiceEncrypted`");

  EXPECT_FALSE(read_display_name(R"({"display_name":null})")->display_name);
  EXPECT_EQ(read_set_display_name(R"({"display_name":"Ann"})")->display_name, "Ann");

  EXPECT_TRUE(read_display_names("{}")->empty());
  // A repeated key in this map is no fault and the later value wins, so bob ends as "Robert".
  EXPECT_EQ(*read_display_names(R"({"bob":"Bob","ann":"A","bob":"Robert"})"),
            (DisplayNames{{"ann", "A"}, {"bob", "Robert"}}));
  EXPECT_EQ(fault_of(read_display_names(R"({"bob":null})")), Fault::wrong_kind);
  // The array form belongs to records with fixed fields; a map of names has to be a JSON object,
  // so a list of pairs is refused.
  EXPECT_EQ(fault_of(read_display_names(R"([["bob","Bob"]])")), Fault::wrong_kind);
}

}  // namespace
}  // namespace tirna::core::wire_tests
