/*
 * Tests the members window of a conversation: which buttons a viewer sees on which row, and which
 * commands they send. The window is opened from the header's menu and filled by a pushed member
 * list, and the viewer's own role in that list decides what is offered. Events carry a
 * conversation id and count only for the conversation on show. Buttons such as "Remove" repeat
 * from row to row, so tests find them by their position near a member's name.
 */
#include <gtest/gtest.h>

#include <string>

#include "people/members_panel.hpp"
#include "people_frame_support.hpp"
#include "tirna/platform/ui/panels.hpp"

namespace tirna::gui::people_tests {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;
using platform::ui::find_label;
using platform::ui::Role;

class MembersPanel : public testing::PeopleTest {
 protected:
  void SetUp() override {
    PeopleTest::SetUp();
    // The second conversation is there so that events can arrive for one that is not selected.
    sign_in({{chat, "vera"}, {other_chat, "zoe"}});
    state().selected_conversation = chat;
    driver().run_until_idle();
  }
  // "👥 Members" of the header's menu.
  void open_members() {
    ASSERT_TRUE(driver().click_label("More")) << testing::labels_text();
    driver().run_frame();
    ASSERT_TRUE(driver().click_label("👥 Members")) << testing::labels_text();
    driver().run_frame();
  }
  // The window is opened first and the list pushed after it, the order in which the backend's
  // answer to LoadMembers would come.
  void open_with(std::string_view own_role) {
    open_members();
    push(BackendEvent::Members{members(own_role), chat});
    driver().run_until_idle();
  }
  // The first entry has the signed-in user's id, which makes it the viewer's own row. "guest" is
  // deliberately a role the window does not know.
  std::vector<backend::ConversationMember> members(std::string_view own_role) {
    return {{"anna", state().user_id, std::string(own_role)},
            {"olga", olga, "owner"},
            {"bob", bob, "moderator"},
            {"carl", carl, "member"},
            {"dora", dora, "guest"}};
  }
  // Tells whether the button belongs to this member and not to one further down. The name must be
  // on screen, since its position is the starting point for the search.
  bool row_has(std::string_view name, std::string_view button) {
    // The row's own buttons and those of the actions row under it, before the next member.
    const auto anchor = find_label(name);
    const auto next = [&]() -> float {
      // Stands for no lower limit. It is replaced by the top of the nearest member name below, or
      // by the caption of the add row for the last member.
      float below = 1e9f;
      for (const char* other : {"anna", "olga", "bob", "carl", "dora"}) {
        const auto l = find_label(other);
        // The extra 1 keeps the row from being taken for its own successor through a small
        // difference in position.
        if (l && l->rect.min.y > anchor->rect.min.y + 1) below = std::min(below, l->rect.min.y);
      }
      if (const auto add = find_label("Add by nickname:")) below = std::min(below, add->rect.min.y);
      return below;
    }();
    const auto found = button_near(name, button);
    // The nearest button may lie in a later row. If "Remove" is missing for olga, the one found
    // could be bob's, and its centre would be below the limit.
    return found && found->rect.center().y < next;
  }
  Uuid chat = Uuid::random_v4(), other_chat = Uuid::random_v4();
  Uuid olga = Uuid::random_v4(), bob = Uuid::random_v4(), carl = Uuid::random_v4(), dora = Uuid::random_v4();
};

// An owner may remove members and moderators and change their roles, but gets neither on another
// owner's row. The own row has no buttons for verifying or blocking either.
TEST_F(MembersPanel, AnOwnerManagesMembersAndModeratorsButNotOwnersOrThemselves) {
  open_with("owner");
  ASSERT_EQ(sent<BackendCommand::LoadMembers>().back().conversation_id, chat);
  ASSERT_EQ(sent<BackendCommand::LoadJoinRequests>().size(), 1u);
  EXPECT_TRUE(find_label("(owner)") && find_label("(moderator)") && find_label("(member)")) << testing::labels_text();
  EXPECT_FALSE(row_has("anna", "🔒")) << "no verify, block or actions on the own row";
  EXPECT_FALSE(row_has("anna", "🚫 Block anna"));
  EXPECT_FALSE(row_has("olga", "Remove"));
  EXPECT_TRUE(row_has("olga", "🔒"));
  EXPECT_TRUE(row_has("bob", "Remove moderator"));
  EXPECT_FALSE(row_has("bob", "Make moderator"));
  EXPECT_TRUE(row_has("carl", "Make moderator"));
  EXPECT_TRUE(row_has("dora", "Make moderator")) << "an unknown role counts as a member";
  EXPECT_TRUE(find_label("No requests.")) << testing::labels_text();
  testing::write_shot(driver(), "members-owner");

  ASSERT_TRUE(press_near("carl", "Remove"));
  ASSERT_EQ(sent<BackendCommand::RemoveMember>().size(), 1u);
  // The id shows that the press reached carl's row, as the same button also stands in other rows.
  EXPECT_EQ(sent<BackendCommand::RemoveMember>()[0].user_id, carl);
  EXPECT_EQ(sent<BackendCommand::RemoveMember>()[0].conversation_id, chat);
  ASSERT_TRUE(press_near("bob", "Remove moderator"));
  ASSERT_EQ(sent<BackendCommand::SetMemberRole>().size(), 1u);
  // Taking the role away is the same command as giving it, only with "member" as the new role.
  EXPECT_EQ(sent<BackendCommand::SetMemberRole>()[0].role, "member");
  EXPECT_EQ(sent<BackendCommand::SetMemberRole>()[0].user_id, bob);
  ASSERT_TRUE(press_near("dora", "Make moderator"));
  EXPECT_EQ(sent<BackendCommand::SetMemberRole>().back().role, "moderator");
  EXPECT_EQ(sent<BackendCommand::SetMemberRole>().back().user_id, dora);
  // The command is only a request. The row stays until a new list arrives, so a refusal by the
  // node leaves nothing to restore.
  EXPECT_TRUE(find_label("carl")) << "nothing leaves the list before the backend says so";

  ASSERT_TRUE(press_near("olga", "🔒"));
  EXPECT_EQ(sent<BackendCommand::ComputeSafetyNumber>().back().username, "olga");
  EXPECT_EQ(state().safety_number.peer, "olga");
  // The window waits for the number from the moment of the press; the peer's name is already set,
  // so it can say whose number is coming.
  EXPECT_TRUE(state().safety_number.waiting);
}

// A moderator has no say over owners or other moderators and cannot hand out the role. The unknown
// role counts as a plain member here too, so dora can be removed.
TEST_F(MembersPanel, AModeratorRemovesOnlyPlainMembers) {
  open_with("moderator");
  EXPECT_FALSE(row_has("olga", "Remove"));
  EXPECT_FALSE(row_has("bob", "Remove"));
  EXPECT_FALSE(row_has("bob", "Remove moderator"));
  EXPECT_TRUE(row_has("carl", "Remove"));
  EXPECT_FALSE(row_has("carl", "Make moderator"));
  EXPECT_TRUE(row_has("dora", "Remove"));
  EXPECT_TRUE(find_label("Add by nickname:"));
}

TEST_F(MembersPanel, AViewerNotInTheListGetsNoActionsAndNoAddRows) {
  open_members();
  auto list = members("member");
  // Drops anna, the viewer, who comes first in the list. Without an own role the window offers no
  // managing at all and does not ask for join requests.
  list.erase(list.begin());
  push(BackendEvent::Members{list, chat});
  driver().run_until_idle();
  EXPECT_TRUE(find_label("carl")) << testing::labels_text();
  EXPECT_FALSE(find_label("Remove"));
  EXPECT_FALSE(find_label("Add by nickname:"));
  EXPECT_FALSE(find_label("Join requests:"));
  EXPECT_TRUE(sent<BackendCommand::LoadJoinRequests>().empty());
  EXPECT_TRUE(find_label("🔒")) << "any member can still be verified";
}

TEST_F(MembersPanel, AddingTrimsTheNameAndABlankNameSendsNothing) {
  open_with("owner");
  const auto panel = platform::ui::panel_rect("members");
  ASSERT_TRUE(panel);
  // Takes the first text field whose centre lies inside the window, since other fields, such as
  // the message input, may be drawn at the same time. If there is none, the empty label returned
  // fails the role check that follows.
  const auto field = [&] {
    for (const auto& label : platform::ui::frame_labels())
      if (label.role == Role::TextField && panel->contains(label.rect.center())) return label;
    return platform::ui::Label{};
  }();
  ASSERT_EQ(field.role, Role::TextField) << testing::labels_text();
  type_into(field.rect, "   ");
  ASSERT_TRUE(press_label("Add"));
  EXPECT_TRUE(sent<BackendCommand::AddMember>().empty());
  // A name of blanks is not sent, and it is not cleared either; the field is emptied only after a
  // real send.
  EXPECT_EQ(state().member_add_name, "   ");
  // Written straight into the state, so the field shows the new text without typing. The blanks
  // around the name are there to be trimmed.
  state().member_add_name = "  erin ";
  driver().key(platform::ui::Key::Enter);
  driver().run_frame();
  EXPECT_TRUE(sent<BackendCommand::AddMember>().empty()) << "Enter does not add";
  ASSERT_TRUE(press_label("Add"));
  ASSERT_EQ(sent<BackendCommand::AddMember>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::AddMember>()[0].username, "erin");
  EXPECT_EQ(sent<BackendCommand::AddMember>()[0].conversation_id, chat);
  // A name typed by hand has no requester, unlike an approved join request, which sends the same
  // command with the requester's id.
  EXPECT_FALSE(sent<BackendCommand::AddMember>()[0].requester);
  EXPECT_TRUE(state().member_add_name.empty());
}

TEST_F(MembersPanel, JoinRequestsAndInviteLinksBelongToTheirConversation) {
  open_with("owner");
  // Three events for the other conversation arrive while this one is open. Neither its requests
  // nor its members may show up here, and the list already loaded must stay.
  push(BackendEvent::JoinRequests{{{7, Uuid::random_v4(), "mallory"}}, other_chat});
  push(BackendEvent::ConversationInviteLink{"tirna://invite/elsewhere", other_chat});
  push(BackendEvent::Members{{{"zed", Uuid::random_v4(), "owner"}}, other_chat});
  driver().run_until_idle();
  EXPECT_FALSE(find_label("mallory")) << "another conversation's requests are not this window's";
  EXPECT_FALSE(find_label("zed"));
  EXPECT_TRUE(find_label("No requests."));

  const Uuid erin = Uuid::random_v4();
  push(BackendEvent::JoinRequests{{{41, erin, "erin"}, {42, Uuid::random_v4(), "fred"}}, chat});
  driver().run_until_idle();
  EXPECT_FALSE(find_label("No requests."));
  EXPECT_TRUE(find_label("Join requests:"));
  // The second of two requests is dismissed first, so a button tied to the wrong row would send 41
  // and not 42.
  ASSERT_TRUE(press_near("fred", "Dismiss")) << testing::labels_text();
  ASSERT_EQ(sent<BackendCommand::DeclineJoinRequest>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::DeclineJoinRequest>()[0].request_id, 42);
  EXPECT_EQ(sent<BackendCommand::DeclineJoinRequest>()[0].conversation_id, chat);
  ASSERT_TRUE(press_near("erin", "Approve"));
  ASSERT_EQ(sent<BackendCommand::AddMember>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::AddMember>()[0].username, "erin");
  EXPECT_EQ(sent<BackendCommand::AddMember>()[0].requester, erin) << "approved by the requester's id";

  ASSERT_TRUE(press_label("🔗 Create an invite link"));
  ASSERT_EQ(sent<BackendCommand::CreateConversationInvite>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::CreateConversationInvite>()[0].conversation_id, chat);
  EXPECT_EQ(sent<BackendCommand::LoadJoinRequests>().size(), 1u) << "once per opening";

  // Another conversation shown: the window is not drawn; back and reopened, the requests are asked again.
  state().selected_conversation = other_chat;
  driver().run_until_idle();
  EXPECT_FALSE(find_label("Join requests:"));
  state().selected_conversation = chat;
  driver().run_until_idle();
  EXPECT_TRUE(find_label("Join requests:"));
  EXPECT_EQ(sent<BackendCommand::LoadJoinRequests>().size(), 1u);
  ASSERT_TRUE(press_label("×"));
  EXPECT_FALSE(state().members_open);
  EXPECT_FALSE(find_label("Join requests:"));
  open_with("owner");
  EXPECT_EQ(sent<BackendCommand::LoadJoinRequests>().size(), 2u);
}

// Avatars are asked for as rows are drawn. A single frame must cover the whole list, including
// rows that do not fit in the window.
TEST_F(MembersPanel, FiftyNewMembersAskForFiftyAvatarsOnceEach) {
  open_members();
  std::vector<backend::ConversationMember> many;
  for (int i = 0; i < 50; ++i) many.push_back({"user" + std::to_string(i), Uuid::random_v4(), "member"});
  // Signing in may already have asked for some avatars, so the new requests are counted from here.
  const std::size_t before = sent<BackendCommand::FetchUserAvatar>().size();
  push(BackendEvent::Members{many, chat});
  driver().run_frame();
  const auto asked = sent<BackendCommand::FetchUserAvatar>();
  ASSERT_EQ(asked.size() - before, 50u);
  // The requests follow the order of the list, which shows that none is skipped or doubled, as a
  // bare count of 50 could hide.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(asked[before + std::size_t(i)].user_id, many[std::size_t(i)].user_id);
  // No avatar has arrived by now, so these frames check that a request still under way is not sent
  // again.
  driver().run_frames(3);
  EXPECT_EQ(sent<BackendCommand::FetchUserAvatar>().size(), before + 50);
}

}  // namespace
}  // namespace tirna::gui::people_tests
