/*
 * Checks the rules behind the settings window without drawing it. The viewer's rights are derived
 * from the member list; from them follow which members may be acted on, which roles may be removed
 * or given, how high a new role may rank, which lists are asked for and which tab may stay open.
 * Most tests run a table of named cases, and the name is printed on failure to show which row
 * broke. OwnServerRights is filled by position: owner, rank, invite, kick, channels, roles,
 * reports, moderate; fields left out are zero or false.
 */
#include <gtest/gtest.h>

#include <limits>

#include "server_settings/server_rights.hpp"
#include "server_settings/server_settings_loads.hpp"

namespace tirna::gui::server_settings_tests {
namespace {

using backend::BackendCommand;
using common::Uuid;

// The name is the same for everybody, so only the id can tell the viewer's own entry from the
// others.
core::ServerMember member(const Uuid& id, std::int32_t rank, std::int32_t permissions = 0, bool owner = false) {
  core::ServerMember m;
  m.user_id = id;
  m.username = "m";
  m.rank = rank;
  m.permissions = permissions;
  m.is_owner = owner;
  return m;
}

const Uuid me = Uuid::random_v4();

TEST(OwnServerRights, ComeFromTheViewersFirstEntryAndTheOwnerHasThemAll) {
  struct Case {
    const char* name;
    std::vector<core::ServerMember> members;
    OwnServerRights expected;
  };
  const Uuid other = Uuid::random_v4();
  // The bits are 1 invite, 2 kick, 4 channels, 8 roles and 16 messages. The last field, moderate,
  // has no bit of its own: kick or messages turns it on, as the two "only" rows show, while invite
  // with roles (1 | 8) leaves it off. An owner has every right even with a mask of 0, and a viewer
  // who is not in the list has none.
  const std::vector<Case> cases = {
      {"no list yet", {}, {}},
      {"only others", {member(other, 5, 0xFF)}, {}},
      {"owner whatever the bits", {member(me, 3, 0, true)}, {true, 3, true, true, true, true, true, true}},
      {"kick only", {member(me, 20, 2)}, {false, 20, false, true, false, false, false, true}},
      {"messages only", {member(me, 20, 16)}, {false, 20, false, false, false, false, true, true}},
      {"invite and roles", {member(me, 7, 1 | 8)}, {false, 7, true, false, false, true, false, false}},
      {"bits above the low eight name nothing", {member(me, 1, 0x100 | 0x200)}, {false, 1}},
      {"the first own entry counts", {member(me, 1, 4), member(me, 9, 0xFF)}, {false, 1, false, false, true}},
  };
  for (const Case& c : cases) {
    const OwnServerRights r = derive_own_server_rights(c.members, me);
    const OwnServerRights& e = c.expected;
    // The fields are compared one by one as tuples, so a failure is not hidden by rights that
    // happen to match elsewhere.
    EXPECT_EQ(std::tuple(r.is_owner, r.rank, r.can_invite, r.can_kick, r.can_manage_channels, r.can_manage_roles,
                         r.can_handle_reports, r.can_moderate),
              std::tuple(e.is_owner, e.rank, e.can_invite, e.can_kick, e.can_manage_channels, e.can_manage_roles,
                         e.can_handle_reports, e.can_moderate))
        << c.name;
  }
}

TEST(OwnServerRights, AnActionsRowNeedsAStrictlyHigherRankAndARight) {
  const Uuid other = Uuid::random_v4();
  // The owner's rank is 0 on purpose: every "true" for this viewer must come from ownership and
  // not from comparing ranks.
  const OwnServerRights owner{true, 0, true, true, true, true, true, true};
  const OwnServerRights kicker{false, 50, false, true, false, false, false, true};
  const OwnServerRights role_giver{false, 50, false, false, false, true, false, false};
  const OwnServerRights reports_only{false, 50, false, false, false, false, true, true};
  struct Case {
    const char* name;
    OwnServerRights viewer;
    core::ServerMember target;
    bool shown;
  };
  // The two refusals at the top hold before any rank is looked at: nobody acts on the own row or
  // on the owner's, even at rank -5. For the others the rank must be strictly lower, so from 50 a
  // target of 49 passes and 50 does not. The lowest possible rank guards against comparing by
  // subtraction, since 50 minus that value does not fit in 32 bits.
  const std::vector<Case> cases = {
      {"own row, even for the owner", owner, member(me, -5), false},
      {"the owner's row, whoever looks", owner, member(other, -5, 0, true), false},
      {"owner over a higher rank", owner, member(other, 900), true},
      {"equal rank", kicker, member(other, 50), false},
      {"lower rank with kick", kicker, member(other, 49), true},
      {"lower rank with roles", role_giver, member(other, 49), true},
      {"higher rank", kicker, member(other, 51), false},
      {"lower rank without kick or roles", reports_only, member(other, 1), false},
      {"lowest possible rank", kicker, member(other, std::numeric_limits<std::int32_t>::min()), true},
  };
  for (const Case& c : cases) EXPECT_EQ(may_act_on(c.viewer, c.target, me), c.shown) << c.name;
}

TEST(OwnServerRights, RolesAreRemovedAndGivenOnlyBelowTheViewerAndNeverTheDefault) {
  auto role = [](std::int32_t rank, bool is_default = false) {
    core::ServerRoleInfo r;
    r.rank = rank;
    r.is_default = is_default;
    return r;
  };
  const OwnServerRights owner{true, 0, true, true, true, true, true, true};
  const OwnServerRights rank50{false, 50, false, false, false, true, false, false};
  const OwnServerRights rank50_no_roles{false, 50, false, true, false, false, false, true};
  // The default role cannot be removed by anyone: not by the owner, and not by a viewer whose rank
  // is well above it.
  EXPECT_FALSE(may_delete_role(owner, role(0, true)));
  EXPECT_TRUE(may_delete_role(owner, role(1000)));
  EXPECT_TRUE(may_delete_role(rank50, role(49)));
  EXPECT_FALSE(may_delete_role(rank50, role(50)));
  EXPECT_FALSE(may_delete_role(rank50, role(10, true)));
  EXPECT_FALSE(may_delete_role(rank50_no_roles, role(1)));
  // The owner may give a role of any rank, even 5000; the limit of 1000 below applies only to
  // roles being created.
  EXPECT_TRUE(may_assign_role(owner, role(5000)));
  EXPECT_TRUE(may_assign_role(rank50, role(49)));
  EXPECT_FALSE(may_assign_role(rank50, role(50)));

  EXPECT_EQ(new_role_rank_ceiling(owner), 1000);
  EXPECT_EQ(new_role_rank_ceiling(rank50), 49);
  // The ceiling is the own rank minus one, so rank 0 gives -1, meaning that no rank from 0 up is
  // allowed. At the lowest 32-bit value one less would overflow, so the ceiling stays at that
  // value.
  EXPECT_EQ(new_role_rank_ceiling(OwnServerRights{false, 0}), -1);
  EXPECT_EQ(new_role_rank_ceiling(OwnServerRights{false, std::numeric_limits<std::int32_t>::min()}),
            std::numeric_limits<std::int32_t>::min());
}

TEST(ServerSettingsLoads, EachListIsAskedOnceInOrderAsTheRightsAllow) {
  struct Case {
    const char* name;
    OwnServerRights rights;
    std::vector<std::size_t> sent;  // command tags in order
    bool bans_and_log = false, invites = false;
  };
  using C = BackendCommand;
  // The position of a command in the variant serves as its kind, so order can be compared without
  // looking at the contents. The sample commands below exist only to obtain these numbers.
  const auto tag = [](auto command) { return BackendCommand{std::move(command)}.value.index(); };
  const Uuid s = Uuid::random_v4();
  const std::size_t join = tag(C::LoadServerJoinRequests{s}), roles = tag(C::LoadServerRoles{s}),
                    reports = tag(C::LoadReports{s}), moderation = tag(C::LoadServerModeration{false, false, s});
  // Roles are asked for whatever the rights. Invite adds the join requests in front, messages adds
  // the reports, and the moderation load comes last if kick or invite is held. That one command
  // serves both rights, with bans_and_log set for kick and invites set for invite.
  const std::vector<Case> cases = {
      {"no rights", {}, {roles}},
      {"owner", {true, 0, true, true, true, true, true, true}, {join, roles, reports, moderation}, true, true},
      {"kick only", {false, 9, false, true, false, false, false, true}, {roles, moderation}, true, false},
      {"messages only", {false, 9, false, false, false, false, true, true}, {roles, reports}},
      {"invite only", {false, 9, true}, {join, roles, moderation}, false, true},
  };
  for (const Case& c : cases) {
    // A new state for each case, because it remembers which loads have gone out and would hold
    // back those of the next case.
    ServerSettingsState w;
    w.server_id = s;
    std::vector<BackendCommand> out;
    const CommandSender send = [&](BackendCommand command) { out.push_back(std::move(command)); };
    send_server_settings_loads(w, c.rights, send);
    std::vector<std::size_t> tags;
    for (const auto& command : out) tags.push_back(command.value.index());
    EXPECT_EQ(tags, c.sent) << c.name;
    for (const auto& command : out) {
      if (const auto* m = std::get_if<C::LoadServerModeration>(&command.value)) {
        EXPECT_EQ(m->bans_and_log, c.bans_and_log) << c.name;
        EXPECT_EQ(m->invites, c.invites) << c.name;
      }
    }
    // Rights gained later add the loads not yet sent, and nothing is sent twice.
    out.clear();
    // The first call as owner fills the gaps and the second must add nothing. After "kick only",
    // which sent two loads, exactly 4 - 2 = 2 more go out: the join requests and the reports.
    send_server_settings_loads(w, OwnServerRights{true, 0, true, true, true, true, true, true}, send);
    send_server_settings_loads(w, OwnServerRights{true, 0, true, true, true, true, true, true}, send);
    EXPECT_EQ(out.size(), 4 - c.sent.size()) << c.name;
  }
}

TEST(ServerSettingsLoads, ATabWhoseRightIsGoneFallsBackToMembers) {
  ServerSettingsState w;
  w.tab = ServerSettingsTab::Invites;
  // Kick without invite closes the invites tab, so the window goes back to the members.
  correct_server_settings_tab(w, OwnServerRights{false, 0, false, true, false, false, false, true});
  EXPECT_EQ(w.tab, ServerSettingsTab::Members);
  w.tab = ServerSettingsTab::Moderation;
  // The same rights keep the moderation tab, since kick counts as a moderating right; the invite
  // right alone, tried next, does not.
  correct_server_settings_tab(w, OwnServerRights{false, 0, false, true, false, false, false, true});
  EXPECT_EQ(w.tab, ServerSettingsTab::Moderation);
  correct_server_settings_tab(w, OwnServerRights{false, 0, true});
  EXPECT_EQ(w.tab, ServerSettingsTab::Members);
  w.tab = ServerSettingsTab::Overview;
  // The overview tab needs no right, so even a viewer with none stays on it.
  correct_server_settings_tab(w, OwnServerRights{});
  EXPECT_EQ(w.tab, ServerSettingsTab::Overview);
}

}  // namespace
}  // namespace tirna::gui::server_settings_tests
