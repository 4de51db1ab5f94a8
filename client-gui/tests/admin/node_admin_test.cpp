/*
 * Checks the node administration panel, first through the functions that build its text lines,
 * then as drawn and clicked in a test window. The fixture's frame takes pending events, draws the
 * panel and hands its commands to the app. Tests push snapshots as the backend would, run frames
 * until idle, then read the labels on screen and the commands sent. Commands pile up over a test,
 * so each later request is found at the next index.
 */
#include <gtest/gtest.h>

#include "admin/node_admin.hpp"
#include "gui_test_support.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"

namespace tirna::gui::admin_tests {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;
using backend::BackendEvent;
using nlohmann::json;

TEST(NodeAdminTexts, StatisticsAndHealthPrintWhatTheNodeGaveAndSkipWhatIsMissing) {
  i18n::set_language("en");
  // Sizes are divided by 1024 twice: 1572864 bytes give 1.5 MB. The text in media_bytes is no
  // number and counts as 0.0 MB.
  const json stats = {{"users", 12},          {"active_users_7d", 3}, {"servers", 2},
                      {"conversations", 40}, {"messages", 5000},     {"blobs", 7},
                      {"database_bytes", 1572864}, {"blob_bytes", 0},  {"media_bytes", "lots"}};
  EXPECT_EQ(node_stats_line(stats),
            "Accounts: 12 (active this week: 3) · servers: 2 · conversations: 40 · messages: 5000 · database: 1.5 MB · "
            "files waiting for recipients: 7 (0.0 MB) · avatars and emoji: 0.0 MB");
  // A missing count prints as null and keeps its place in the line.
  EXPECT_TRUE(node_stats_line(json::object()).starts_with("Accounts: null (active this week: null) · servers: null"));

  struct Case {
    json health;
    std::optional<std::string> line;
  };
  // Null health gives no line at all. Gigabytes are 1024 cubed, so 5368709120 prints as 5.0;
  // without the total the whole disk part is dropped. The turn value is matched by case: "OK" is
  // neither "ok" nor "unreachable" and falls to the last wording.
  const std::vector<Case> cases = {
      {nullptr, std::nullopt},
      {{{"database_ms", 4}, {"disk_free_bytes", 5368709120}, {"disk_total_bytes", 10737418240}, {"turn", "ok"}},
       "Status: database responds in 4 ms · disk: 5.0 of 10.0 GB free · TURN responds"},
      {{{"database_ms", 4}, {"disk_free_bytes", 5368709120}, {"turn", "unreachable"}},
       "Status: database responds in 4 ms · TURN does not respond"},
      {{{"turn", "OK"}}, "Status: database responds in null ms · TURN is not configured"},
  };
  for (const Case& c : cases) EXPECT_EQ(node_health_line(c.health), c.line) << c.health.dump();

  EXPECT_EQ(node_user_label({{"username", "root"}, {"is_admin", true}, {"disabled_at", "2024-01-01T00:00:00Z"}}),
            "root · administrator · disabled");
  // A null disabled_at means the account is enabled, and a missing name prints as a question mark.
  EXPECT_EQ(node_user_label({{"disabled_at", nullptr}}), "?");
  EXPECT_EQ(node_report_label({{"id", 9}, {"reporter_username", "boris"}, {"author_username", nullptr}, {"text", "hi"}}),
            "No. 9 · by boris about удалённый аккаунт: “hi”");
  // An id that is no integer prints as 0, a missing text leaves the quotes empty, and the reason
  // is added in brackets when there is one.
  EXPECT_EQ(node_report_label({{"id", "x"}, {"author_username", "vera"}, {"reason", "spam"}}),
            "No. 0 · by ? about vera: “” (spam)");
}

class NodeAdminPanel : public testing::AppTest {
 protected:
  const std::string vera_id = "6b1f7e5a-3c2d-4e8f-9a0b-1c2d3e4f5a6b";
  void SetUp() override {
    AppTest::SetUp();
    sign_in();
    // Events are taken before drawing, so a pushed snapshot already shows in the frame that takes
    // it.
    driver().set_frame([this] {
      pump_events(app());
      ui::central_panel([this] {
        render_node_admin(state(), [this](BackendCommand c) { app().send(std::move(c)); });
      });
    });
    // The section's header is drawn only when there is a snapshot, so the push must come before
    // the click on it.
    push(BackendEvent::NodeAdmin{snapshot(false)});
    frames();
    ASSERT_TRUE(driver().click_label("Node — administrator")) << testing::labels_text();
    frames();
    // Cleared last, so that what signing in and opening the section sent does not count in the
    // tests.
    log().commands.clear();
  }
  // The fields hold JSON as text, hence the dumps. Two snapshots differ only in vera's
  // disabled_at, so whatever changes between them comes from that.
  backend::NodeAdminData snapshot(bool vera_disabled) {
    backend::NodeAdminData data;
    data.stats = R"({"users": 3})";
    data.health = "null";
    data.settings = R"({"registration_mode": "invite"})";
    data.invites = "[]";
    // One account for each case of the button: an administrator who is also disabled, an ordinary
    // user, and an entry without an id.
    data.users = json::array({{{"id", "a"}, {"username", "root"}, {"is_admin", true}, {"disabled_at", "2024-01-01"}},
                              {{"id", vera_id},
                               {"username", "vera"},
                               {"is_admin", false},
                               {"disabled_at", vera_disabled ? json("2024-03-05T12:00:00Z") : json()}},
                              {{"username", "nameless id"}}})
                     .dump();
    // Report 11 names vera by the same id as the account list, which is how her state can be
    // looked up; report 12 has no author left.
    data.reports = json::array({{{"id", 11},
                                 {"reporter_username", "boris"},
                                 {"author_id", vera_id},
                                 {"author_username", "vera"},
                                 {"text", "spam spam"}},
                                {{"id", 12}, {"reporter_username", "boris"}, {"author_username", nullptr}, {"text", "x"}}})
                       .dump();
    return data;
  }
  void frames() { driver().run_until_idle(); }
  std::vector<BackendCommand::AdminRequest> requests() { return sent<BackendCommand::AdminRequest>(); }
  // Counts whole texts only, so "Disable the author" is not taken for "Disable".
  std::size_t count(std::string_view text) {
    std::size_t n = 0;
    for (const auto& label : ui::frame_labels()) n += label.text == text;
    return n;
  }
};

TEST_F(NodeAdminPanel, RegistrationAccountsAndRefresh) {
  EXPECT_TRUE(ui::find_label("Accounts: 3 (active this week: null) · servers: null · conversations: null · "
                             "messages: null · database: 0.0 MB · files waiting for recipients: null (0.0 MB) · "
                             "avatars and emoji: 0.0 MB"))
      << testing::labels_text();
  // The invite list is empty, and then its heading is left out instead of showing a zero.
  EXPECT_FALSE(ui::find_label("Active invites: 0"));
  // The snapshot already has the mode "invite", so this click changes nothing; "closed" below
  // does.
  ASSERT_TRUE(driver().click_label("by invite"));
  frames();
  EXPECT_TRUE(requests().empty()) << "the selected mode sends nothing";
  ASSERT_TRUE(driver().click_label("closed"));
  frames();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].path, "/admin/settings");

  EXPECT_EQ(count("Disable"), 1u) << "no button for the administrator nor for an account without an id";
  // The administrator is disabled in the snapshot and still gets no button to enable the account.
  EXPECT_EQ(count("Enable"), 0u);
  ASSERT_TRUE(driver().click_label("Disable"));
  frames();
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1].path, "/admin/users/" + vera_id + "/disable");

  ASSERT_TRUE(driver().click_label("Refresh"));
  frames();
  // A refresh is a command of its own type, so it does not appear among the admin requests.
  EXPECT_EQ(sent<BackendCommand::ProbeNodeAdmin>().size(), 1u);
}

TEST_F(NodeAdminPanel, TheReportIsResolvedOnlyOnceTheAuthorShowsDisabled) {
  EXPECT_EQ(count("Disable the author"), 1u) << "not for a deleted author";
  EXPECT_EQ(count("Dismiss"), 2u);
  ASSERT_TRUE(driver().click_label("Disable the author"));
  frames();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].path, "/admin/users/" + vera_id + "/disable");

  // Nothing is clicked here: the snapshot showing vera disabled is what sends the second request.
  push(BackendEvent::NodeAdmin{snapshot(true)});
  frames();
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1].path, "/admin/reports/11/resolve");
  EXPECT_EQ(requests()[1].body, R"({"resolution":"actioned"})");
  EXPECT_TRUE(ui::find_label("vera · disabled"));
  EXPECT_EQ(count("Enable"), 1u);
  testing::write_shot(driver(), "node-admin");

  // A disable the node refused leaves the report open.
  log().commands.clear();
  ASSERT_TRUE(driver().click_label("Disable the author"));
  frames();
  // Both snapshots wait in the queue before a frame runs, and each has to be judged in turn. The
  // first shows vera enabled and ends the wait, so the second sends no resolve. If only the latest
  // were looked at, there would be 2 requests.
  push(BackendEvent::NodeAdmin{snapshot(false)});
  push(BackendEvent::NodeAdmin{snapshot(true)});
  frames();
  ASSERT_EQ(requests().size(), 1u) << "only the disable; the next snapshot did not show it done";
}

TEST_F(NodeAdminPanel, DismissAndTheInviteLink) {
  const auto dismiss = ui::frame_labels();
  std::vector<ui::Label> dismisses;
  for (const auto& label : dismiss)
    if (label.text == "Dismiss") dismisses.push_back(label);
  ASSERT_EQ(dismisses.size(), 2u);
  // Both buttons carry the same text, so the second, which belongs to report 12, is clicked by its
  // place. No frame runs in between, so the rectangle still holds.
  driver().click(dismisses[1].rect.center());
  frames();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].path, "/admin/reports/12/resolve");
  EXPECT_EQ(requests()[0].body, R"({"resolution":"dismissed"})");

  ASSERT_TRUE(driver().click_label("Create a node invite"));
  // The test answers in the node's place; the link in this response is what the Copy button puts
  // on the clipboard.
  push(BackendEvent::AdminResponse{"https://node.example/join/abc"});
  frames();
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1].path, "/admin/invites");
  ASSERT_TRUE(driver().click_label("Copy"));
  std::string copied;
  // The clipboard is read inside a frame. This replaces the function that draws the panel, so it
  // has to be the last step.
  driver().set_frame([&] { copied = ui::clipboard_text(); });
  driver().run_frame();
  EXPECT_EQ(copied, "https://node.example/join/abc");
}

TEST_F(NodeAdminPanel, NothingIsDrawnForAUserWhoIsNoAdministrator) {
  // SetUp left the section open with data, so this also shows that an empty event takes away what
  // was drawn before.
  push(BackendEvent::NodeAdmin{std::nullopt});
  frames();
  EXPECT_FALSE(ui::find_label("Node — administrator"));
  EXPECT_FALSE(ui::find_label("Refresh"));
}

}  // namespace
}  // namespace tirna::gui::admin_tests
