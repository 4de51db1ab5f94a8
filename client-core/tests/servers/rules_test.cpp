// The pure rules behind the gates and the rank checks, as tables: role ranks, permission bits
// (bit 31 included), equal and signed ranks, the owner, and standings the node does not report.

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "servers_test_support.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/moderated_deletion.hpp"
#include "tirna/core/servers/rank_rules.hpp"
#include "tirna/core/wire/payload_markers.hpp"

namespace tirna::core::servers_tests {
namespace {

using testing::message;

// Runs the decision functions behind the gates on made-up standings, with no session or node
// involved. Most tests are tables: a row holds the inputs and the expected refusal text, empty for
// a pass, and outcome turns the returned Result into the same form, so a refusal for the wrong
// reason fails too. The Rules fixture fixes the language first, since those texts are translated.
// The two tests at the end use no fixture because they compare plain values and a payload. The
// constant is the 32-bit integer with only its top bit set, which makes it negative.
constexpr std::int32_t kBit31 = INT32_MIN;

// Permissions are signed here, while the masks passed to the checks are unsigned, so rows with bit
// 31 also test the conversion between the two.
MemberAuthority authority(std::int32_t permissions, std::int32_t rank, bool owner = false) {
  return {.is_owner = owner, .role_id = {}, .role_name = "r", .permissions = permissions, .rank = rank};
}

// "" for a pass, else the English text of the refusal.
template <class T>
std::string outcome(const common::Result<T>& result) {
  return result ? "" : result.error().text();
}

class Rules : public ::testing::Test {
 protected:
  // Expected messages are looked up inside the test bodies, which run after this, so both sides of
  // a comparison use one language.
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
};

TEST_F(Rules, ConversationRoleGate) {
  const std::string low = message("core-require-own-role-at-least-1");
  const std::string none = message("core-require-own-role-at-least-2");
  struct Case {
    std::optional<std::string> own;
    std::string required;
    std::string expected;
  };
  // Names match exactly: "Moderator" and "owner " are unknown and rank no higher than a member. An
  // unknown required role sets the lowest bar as well, so "anything" passes for "Owner". A missing
  // role is refused even when the required one is empty, with its own message.
  const std::vector<Case> cases = {
      {"owner", "moderator", ""},        {"moderator", "moderator", ""},  {"moderator", "owner", low},
      {"member", "moderator", low},      {"Moderator", "moderator", low}, {"owner ", "moderator", low},
      {"admin", "moderator", low},       {"member", "member", ""},        {"member", "", ""},
      {"anything", "Owner", ""},         {std::nullopt, "", none},        {std::nullopt, "member", none},
      {std::nullopt, "moderator", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own.value_or("<none>") + " for " + c.required);
    const auto result = check_own_role(c.own, c.required);
    EXPECT_EQ(outcome(result), c.expected);
    // On a pass the gate returns the caller's role word for word, unknown names included.
    if (result) {
      EXPECT_EQ(*result, *c.own);
    }
  }
}

TEST_F(Rules, ServerPermissionGate) {
  const std::string lacking = message("core-require-own-server-permission-1");
  const std::string none = message("core-require-own-server-permission-2");
  struct Case {
    std::optional<MemberAuthority> own;
    std::uint32_t required;
    std::string expected;
  };
  // One shared bit is enough: 5 is 4 + 1, and against 2 | 4 it shares the 4, so it passes. A mask
  // of 0 shares nothing and is refused, except for the owner, who passes whatever the mask. Bit 31
  // is tested as a bit, not as a sign, so a negative value neither fails nor passes by itself.
  const std::vector<Case> cases = {
      {authority(0, 0, true), 1, ""},
      {authority(0, 0, true), 8, ""},
      {authority(0, 0, true), 0, ""},
      {authority(5, 3), 1, ""},
      {authority(5, 3), 4, ""},
      {authority(5, 3), 2, lacking},
      {authority(5, 3), 8, lacking},
      {authority(5, 3), 0, lacking},
      {authority(5, 3), 2 | 4, ""},
      {authority(kBit31 | 2, 3), 2, ""},
      {authority(kBit31 | 2, 3), 1, lacking},
      {authority(kBit31, 3), 0x80000000u, ""},
      {authority(-1, 3), 16, ""},
      {std::nullopt, 0, none},
      {std::nullopt, 1, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "permissions " << (c.own ? c.own->permissions : 0) << " owner "
                                      << (c.own && c.own->is_owner) << " required " << c.required);
    const auto result = check_own_permission(c.own, ServerPermissions{c.required});
    EXPECT_EQ(outcome(result), c.expected);
    // A pass yields the standing itself, so the caller can go on to compare ranks without asking
    // again.
    if (result) {
      EXPECT_EQ(result->rank, c.own->rank);
    }
  }
}

TEST_F(Rules, ActingOnAServerMember) {
  const std::string refused = message("core-remove-server-member-impl-1");
  struct Case {
    MemberAuthority own;
    std::optional<MemberAuthority> target;
    std::string expected;
  };
  // The rank has to be strictly higher: 51 acts on 50, but 50 does not. An owner as target is out
  // of reach at any rank, even for an owner, and a target without a standing is refused to
  // everyone. Ranks compare as signed numbers, so -1 stands above -2; the INT32_MAX against
  // INT32_MIN row would go wrong if the check subtracted, since the difference overflows.
  const std::vector<Case> cases = {
      {authority(2, 51), authority(0, 50), ""},
      {authority(2, 50), authority(0, 50), refused},
      {authority(2, 49), authority(0, 50), refused},
      {authority(2, 100), authority(0, 0, true), refused},
      {authority(0, 0, true), authority(0, 0, true), refused},
      {authority(0, 0, true), authority(0, 1000), ""},
      {authority(2, -1), authority(0, -2), ""},
      {authority(2, -2), authority(0, -1), refused},
      {authority(2, INT32_MAX), authority(0, INT32_MIN), ""},
      {authority(2, 10), std::nullopt, refused},
      {authority(0, 0, true), std::nullopt, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "own " << c.own.rank << (c.own.is_owner ? " owner" : "") << " target "
                                      << (c.target ? std::to_string(c.target->rank) : "none")
                                      << (c.target && c.target->is_owner ? " owner" : ""));
    EXPECT_EQ(outcome(check_rank_over_member(c.own, c.target)), c.expected);
  }
}

TEST_F(Rules, CreatingARole) {
  const std::string too_high = message("core-create-server-role-1");
  const std::string wider = message("core-create-server-role-2");
  struct Case {
    MemberAuthority own;
    std::uint32_t permissions;
    std::int32_t rank;
    std::string expected;
  };
  // A new role must rank strictly below its creator, so rank 10 may create 9 but not 10. Its
  // permissions must all be held by the creator, unlike the gate, where one shared bit will do: 8
  // | 16 is refused to a holder of 8. Where both rules are broken, as with 16 at rank 10, the rank
  // message is the one reported. The owner is bound by neither.
  const std::vector<Case> cases = {
      {authority(8, 10), 0, 9, ""},
      {authority(8, 10), 0, 10, too_high},
      {authority(8, 10), 0, 11, too_high},
      {authority(8 | 2, 10), 8 | 2, 9, ""},
      {authority(8, 10), 16, 9, wider},
      {authority(8, 10), 8 | 16, 9, wider},
      {authority(8, 10), 0x80000000u, 9, wider},
      {authority(kBit31 | 8, 10), 0x80000000u, 9, ""},
      {authority(8, 10), 16, 10, too_high},
      {authority(0, 0, true), 0xffffffffu, INT32_MAX, ""},
      {authority(8, -5), 0, -6, ""},
      {authority(8, -5), 0, -5, too_high},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "own " << c.own.permissions << "/" << c.own.rank << " new " << c.permissions
                                      << "/" << c.rank);
    EXPECT_EQ(outcome(check_new_role(c.own, ServerPermissions{c.permissions}, c.rank)), c.expected);
  }
}

TEST_F(Rules, HandingOutARole) {
  const std::string refused = message("core-set-server-member-role-1");
  const common::Uuid low = common::Uuid::random_v4();
  const common::Uuid equal = common::Uuid::random_v4();
  const common::Uuid unlisted = common::Uuid::random_v4();
  // The id low appears twice, with ranks 4 and 99. A member of rank 5 may hand it out only if the
  // entry of rank 4 counts, which makes the order of the list matter.
  const std::vector<ServerRoleInfo> roles = {{low, "low", 0, 4, false}, {equal, "equal", 0, 5, false},
                                             {low, "shadow", 0, 99, false}};
  struct Case {
    MemberAuthority own;
    common::Uuid role;
    std::string expected;
  };
  // Ranks compare strictly again, so 5 may not hand out 5. An id missing from the list has no rank
  // to compare and is refused, but the owner may assign it, so that check must not depend on
  // finding the role.
  const std::vector<Case> cases = {
      {authority(8, 5), low, ""},  // the first listed role with the id decides
      {authority(8, 5), equal, refused},
      {authority(8, 4), low, refused},
      {authority(8, 5), unlisted, refused},
      {authority(0, 0, true), equal, ""},
      {authority(0, 0, true), unlisted, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(check_assigned_role(c.own, roles, c.role)), c.expected);
  }
}

TEST_F(Rules, RemovingAConversationMember) {
  const std::string refused = message("core-remove-member-1");
  // Only the exact words "owner" and "moderator" protect a member; "Moderator" and an empty role
  // count as plain and can be removed. No reported role is refused, as it leaves open whom the
  // removal would hit.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"owner", refused}, {"moderator", refused}, {std::nullopt, refused},
      {"member", ""},     {"Moderator", ""},      {"", ""},
  };
  for (const auto& [role, expected] : cases) {
    SCOPED_TRACE(role.value_or("<none>"));
    EXPECT_EQ(outcome(check_member_removal(role)), expected);
  }
}

TEST_F(Rules, WhoMayModerateAnAuthor) {
  struct Case {
    std::optional<MemberAuthority> sender;
    std::optional<MemberAuthority> author;
    bool expected;
  };
  // Bit 16 is enough whatever the ranks, even over an owner or an author with no standing. Without
  // it, a sender who is not the owner needs the higher rank: with permission 2, 11 over 10 passes
  // and 10 over 10 does not. Even rank 99 fails against an owner or an author whose standing is
  // missing. A sender without a standing is refused.
  const std::vector<Case> cases = {
      {authority(16, 0), authority(0, 50), true},
      {authority(kBit31 | 16, 0), authority(0, 0, true), true},
      {authority(0, 0, true), authority(16, 90), true},
      {authority(2, 11), authority(0, 10), true},
      {authority(2, 10), authority(0, 10), false},
      {authority(kBit31, 10), authority(0, 10), false},
      {authority(0, 99), authority(0, 0, true), false},
      {authority(0, 99), std::nullopt, false},
      {authority(16, 0), std::nullopt, true},
      {std::nullopt, authority(0, 0), false},
  };
  for (const auto& c : cases) {
    // In the trace -1 stands for a missing standing.
    SCOPED_TRACE(::testing::Message() << (c.sender ? c.sender->permissions : -1) << "/"
                                      << (c.sender ? c.sender->rank : -1) << " over "
                                      << (c.author ? c.author->rank : -1));
    EXPECT_EQ(may_moderate(c.sender, c.author), c.expected);
  }
}

TEST(ServerViews, ChannelsAndSlowModes) {
  const common::Uuid a = common::Uuid::random_v4();
  const common::Uuid b = common::Uuid::random_v4();
  const common::Uuid c = common::Uuid::random_v4();
  const common::Uuid d = common::Uuid::random_v4();
  const std::vector<Channel> channels = {
      {a, std::nullopt, true, std::nullopt, 30}, {b, "b", false, std::nullopt, 0},
      {c, "c", false, std::nullopt, -5},         {a, "again", true, std::nullopt, 60},
      {d, "d", false, std::nullopt, 10},         {d, "d", false, std::nullopt, 0},
  };
  // The list keeps order and repeats, and a channel without a name gets an empty one.
  EXPECT_EQ(channel_infos(channels), (std::vector<ChannelInfo>{{a, "", true},
                                                               {b, "b", false},
                                                               {c, "c", false},
                                                               {a, "again", true},
                                                               {d, "d", false},
                                                               {d, "d", false}}));
  // Only positive delays enter the map, so 0 and -5 add nothing. A later positive value replaces
  // an earlier one, which takes a from 30 to 60, but a later 0 is skipped and does not erase, so d
  // stays at 10.
  EXPECT_EQ(slow_modes_of(channels), (SlowModeMap{{a, 60}, {d, 10}}));
  EXPECT_TRUE(slow_modes_of({{b, "b", false, std::nullopt, 0}}).empty());
}

TEST(ModeratedDeletePayload, IsCompactWithAnIntegerIdAndTheMark) {
  // The comparison is exact, so key order, the lack of spaces and the unquoted id all count.
  EXPECT_EQ(moderated_delete_payload(42), R"({"kind":"tirna.delete.v1","message_id":42,"moderated":true})");
  // Reading the payload back shows that writer and reader agree, with a negative id to prove the
  // sign survives.
  const auto read = read_delete_marker(moderated_delete_payload(-7));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->message_id, -7);
  EXPECT_TRUE(read->moderated);
}

}  // namespace
}  // namespace tirna::core::servers_tests
