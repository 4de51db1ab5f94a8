/*
 * Checks the short texts of invites, reports and bans, then drives the window's invites and
 * moderation tabs. Each tab test sets the viewer's rights with members(), pushes backend events to
 * fill the lists, draws frames, clicks by label text and inspects the commands collected by
 * sent(). No backend answers those commands, so a list keeps its entries after a click until a
 * test pushes another event. Later clicks in a test rely on this, since the rows they aim at are
 * still in place.
 */
#include "server_settings/server_settings_tabs.hpp"
#include "server_settings_fixture.hpp"

namespace tirna::gui::server_settings_tests {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;

class InvitesAndModeration : public testing::ServerSettingsTest {};

// The id is fixed so that the expected texts can name it: the summary shows only its last six
// digits, "b1c2d3", while the tooltip shows it whole. A max_uses of nullopt stands for a link
// without a limit, where the summary leaves out the "of N" part.
core::ServerInviteInfo invite(std::optional<std::int32_t> max_uses, std::int32_t uses) {
  core::ServerInviteInfo i;
  i.invite_id = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
  i.created_by_username = "anna";
  i.created_at = "2024-03-05T09:30:00Z";
  i.max_uses = max_uses;
  i.use_count = uses;
  return i;
}

// Names, channel and reason stay unset, so a test can see the fallbacks or fill in just what it
// needs. Each call draws a new conversation id while message_id is 77 every time, which makes two
// reports differ by conversation but not by message number.
core::Report report(std::int64_t id) {
  core::Report r;
  r.id = id;
  r.conversation_id = Uuid::random_v4();
  r.message_id = 77;
  r.text = "what the reporter says was written";
  r.created_at = "2024-03-05T12:00:00Z";
  return r;
}

TEST_F(InvitesAndModeration, InviteAndReportTexts) {
  EXPECT_EQ(invite_summary(invite(std::nullopt, 3)), "…b1c2d3 · by anna · joined: 3");
  EXPECT_EQ(invite_summary(invite(10, 3)), "…b1c2d3 · by anna · joined: 3 of 10");
  // Times are shown one hour ahead of the UTC input, so 09:30Z becomes 10:30 here; the expected
  // texts depend on that offset.
  EXPECT_EQ(invite_tooltip(invite(10, 3)), "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3\ncreated 05.03 10:30");
  core::Report bare = report(1);
  // Text that does not parse as a time is shown unchanged, and each missing name gets a
  // placeholder instead of an empty gap. With no reason there is no trailing «…» part either.
  bare.created_at = "yesterday";
  EXPECT_EQ(report_summary(bare), "yesterday · ? → about удалённый аккаунт in #?");
  core::Report full = report(2);
  full.reporter_username = "boris";
  full.author_username = "vera";
  full.channel_name = "general";
  full.reason = "spam";
  EXPECT_EQ(report_summary(full), "05.03 13:00 · boris → about vera in #general · «spam»");
  core::ServerBan ban;
  ban.username = "mallory";
  EXPECT_EQ(ban_line(ban), "mallory — forever");
  // The one-hour shift carries this time over midnight and the year's end: 23:30Z on 31.12 becomes
  // 00:30 on 01.01, so the date has to be taken after the shift.
  ban.expires_at = "2024-12-31T23:30:00Z";
  EXPECT_EQ(ban_line(ban), "mallory — until 01.01 00:30");
  EXPECT_EQ(ban_duration_text(86400), "1 day");
  EXPECT_EQ(ban_duration_text(std::nullopt), "forever");
  // A number of seconds that is not one of the known durations gives "?" and is not rounded to a
  // near one.
  EXPECT_EQ(ban_duration_text(5), "?");
}

TEST_F(InvitesAndModeration, TheInvitesTabMakesLinksAndHandlesRequestsAndLinks) {
  // Bit 1 is the invite right, which this tab needs.
  members(50, 1);
  tab("🔗 Invites");
  EXPECT_TRUE(shown("No requests."));
  EXPECT_TRUE(shown("No active links."));
  // The second click comes before any link has arrived: waiting for an answer does not block the
  // button, and each click sends its own command.
  click("🔗 Create an invite link");
  click("🔗 Create an invite link");
  EXPECT_EQ(sent<BackendCommand::CreateServerInvite>().size(), 2u);

  // Two links arrive in a row and only the newest stays. The text and the QR code must both follow
  // it, or a scanned code would differ from the link shown.
  push(BackendEvent::ServerInviteLink{"https://node.example/invite/first", server});
  push(BackendEvent::ServerInviteLink{"https://node.example/invite/second", server});
  push(BackendEvent::ServerJoinRequests{{{41, Uuid::random_v4(), "dasha"}}, server});
  // The first two lists of this event, bans and log, are nullopt because only the invites are
  // delivered here.
  push(BackendEvent::ServerModeration{std::nullopt, std::nullopt, std::vector{invite(10, 3)}, server});
  frames();
  EXPECT_TRUE(shown("https://node.example/invite/second")) << testing::labels_text();
  EXPECT_FALSE(shown("https://node.example/invite/first"));
  EXPECT_EQ(state().server_settings.invite_qr.link, "https://node.example/invite/second");
  EXPECT_TRUE(shown("🔗 Invites · 1"));
  EXPECT_TRUE(shown("…b1c2d3 · by anna · joined: 3 of 10"));
  testing::write_shot(driver(), "server-settings-invites");

  // One request and one link are on screen, so each of these button texts belongs to a single row.
  // Dismiss still finds the request after Approve, because approving only sends a command and
  // leaves the row.
  click("Approve");
  click("Dismiss");
  click("Revoke");
  const auto added = sent<BackendCommand::AddServerMember>();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].username, "dasha");
  const auto declined = sent<BackendCommand::DeclineServerJoinRequest>();
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_EQ(declined[0].request_id, 41);
  const auto revoked = sent<BackendCommand::RevokeServerInvite>();
  ASSERT_EQ(revoked.size(), 1u);
  // invite() gives the same id whatever its arguments, so this call serves only to get the id
  // back.
  EXPECT_EQ(revoked[0].invite_id, invite(1, 1).invite_id);
  EXPECT_EQ(state().server_settings.join_requests.size(), 1u) << "lists change only by events";
}

TEST_F(InvitesAndModeration, AReportShowsTheReportersTextAsTheirsBesideTheModeratorsOwnCopy) {
  // Bit 16 opens the reports and bit 2 the bans and the log, so all the sections of the tab are
  // drawn together.
  members(50, 16 | 2);
  core::Report r = report(5);
  r.author_username = "vera";
  // The moderator's own copy is stored under the first report's conversation, with message id 77.
  // The second report also names message 77 but in another conversation, so it must find no copy:
  // a lookup by message id alone would show this text twice.
  state().messages[r.conversation_id] = {{77, "what vera really wrote", false}};
  core::Report unseen = report(6);
  core::ServerBan ban;
  ban.user_id = vera;
  ban.username = "vera";
  push(BackendEvent::Reports{{r, unseen}, server});
  push(BackendEvent::ServerModeration{std::vector{ban}, std::vector<core::ModLogEntry>{{"anna", "ban", "vera", "spam", "2024-03-05T12:00:00Z"}},
                                      std::nullopt, server});
  frames();
  // The number in the tab's title counts the two reports; the one ban is not added to it.
  tab("🛡 Moderation · 2");
  EXPECT_TRUE(shown("Reports (2)"));
  EXPECT_EQ(testing::labels_named("As reported: “what the reporter says was written”").size(), 2u) << testing::labels_text();
  EXPECT_EQ(testing::labels_named("Your copy: “what vera really wrote”").size(), 1u) << "only where the copy is loaded";
  EXPECT_TRUE(shown("Banned (1)"));
  EXPECT_TRUE(shown("vera — forever"));
  EXPECT_TRUE(shown("05.03 13:00 — anna banned vera (spam)"));
  testing::write_shot(driver(), "server-settings-moderation");

  click("Delete message");
  // Both reports are still listed after the first click, so index 1 is the Dismiss button of
  // report 6. Clicking by text would not say which of the two rows is meant.
  const auto second_dismiss = testing::labels_named("Dismiss").at(1);
  driver().click(second_dismiss.rect.center());
  frames();
  click("Unban");
  const auto resolved = sent<BackendCommand::ResolveReport>();
  ASSERT_EQ(resolved.size(), 2u);
  // Deleting and dismissing share one command: delete_message and the resolution text tell them
  // apart.
  EXPECT_TRUE(resolved[0].delete_message);
  EXPECT_EQ(resolved[0].resolution, "deleted");
  EXPECT_EQ(resolved[0].conversation_id, r.conversation_id);
  EXPECT_EQ(resolved[0].message_id, 77);
  EXPECT_EQ(resolved[0].report_id, 5);
  EXPECT_FALSE(resolved[1].delete_message);
  EXPECT_EQ(resolved[1].resolution, "dismissed");
  EXPECT_EQ(resolved[1].report_id, 6);
  ASSERT_EQ(sent<BackendCommand::UnbanServerMember>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::UnbanServerMember>()[0].user_id, vera);
}

TEST_F(InvitesAndModeration, EachRightShowsOnlyItsOwnSections) {
  // With bit 16 alone the reports section appears even when empty, and the bans and the log stay
  // hidden.
  members(50, 16);
  tab("🛡 Moderation");
  EXPECT_TRUE(shown("Reports (0)"));
  EXPECT_TRUE(shown("No reports."));
  EXPECT_FALSE(shown("Banned (0)"));
  EXPECT_FALSE(shown("Moderation log"));
  // The tab is not opened again: bit 2 also gives the moderation tab, so it stays selected while
  // its sections change from reports to bans and log.
  members(50, 2);
  EXPECT_FALSE(shown("Reports (0)"));
  EXPECT_TRUE(shown("Nobody is banned."));
  EXPECT_TRUE(shown("Nothing yet."));
}

}  // namespace
}  // namespace tirna::gui::server_settings_tests
