// The server settings window against real backends and the test node, with three signed-in
// programs: the owner makes a role and gives it, an invite link brings a third user in after the
// owner approves, the new moderator's window offers what the role gives, a report of his is
// resolved by the owner, and he kicks the newcomer and bans her when she comes back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "gui_test_support.hpp"
#include "window_on_test_node.hpp"
#include "admin/node_admin.hpp"
#include "server_settings/server_settings_loads.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::server_settings_tests {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using backend::BackendCommand;

class ServerSettingsEndToEnd : public testing::WindowOnTestNode {
 protected:
  // A new account without a password, signed in and drawn.
  std::unique_ptr<App> registered(const std::string& name) {
    auto app = open_app();
    show(*app);
    // The form offers an account once the node has described itself.
    EXPECT_TRUE(frames_until([&] {
      return std::ranges::any_of(ui::frame_labels(), [](const ui::Label& l) { return l.text.starts_with("Node: "); });
    })) << testing::labels_text();
    std::get<LoginScreen>(app->screen).form.username = name;
    EXPECT_TRUE(click("No password"));
    EXPECT_TRUE(frames_until([&] {
      const auto create = ui::find_label("Create a new account");
      return create && create->enabled;
    })) << testing::labels_text();
    EXPECT_TRUE(click("Create a new account"));
    EXPECT_TRUE(frames_until([&] { return std::holds_alternative<RecoveryPhraseScreen>(app->screen); })) << testing::labels_text();
    EXPECT_TRUE(click("I have saved this phrase in a safe place"));
    EXPECT_TRUE(click("Continue to chat"));
    EXPECT_TRUE(until_signed_in(*app)) << testing::labels_text();
    return app;
  }

  void show(App& app) {
    WindowOnTestNode::show(app);
    driver->run_frame();
  }

  bool click_at(const std::optional<ui::Label>& label) {
    if (!label) return false;
    driver->click(label->rect.center());
    driver->run_until_idle();
    return true;
  }

  static const core::ServerMember* member(const UiState& s, std::string_view name) {
    for (const auto& m : s.server_settings.members)
      if (m.username == name) return &m;
    return nullptr;
  }

  // Opens the server's settings from its sidebar, the members loaded.
  void open_settings(App& app, const Uuid& server, std::size_t members) {
    UiState& s = *app.signed_in();
    s.selected_server = server;
    ASSERT_TRUE(frames_until([&] { return ui::find_label("⚙ Server settings").has_value(); })) << testing::labels_text();
    ASSERT_TRUE(click("⚙ Server settings"));
    ASSERT_TRUE(frames_until([&] { return s.server_settings.members.size() == members; })) << testing::labels_text();
  }

  // Runs `app`'s frames, reading the open settings window's lists again each second, until `done`.
  template <class Done>
  bool reloading_until(App& app, const Uuid& server, Done done) {
    UiState& s = *app.signed_in();
    auto read_again = std::chrono::steady_clock::now();
    return frames_until([&] {
      if (done()) return true;
      if (std::chrono::steady_clock::now() - read_again > 1s) {
        read_again = std::chrono::steady_clock::now();
        open_server_settings(s, server, [&](BackendCommand c) { app.send(std::move(c)); });
      }
      return false;
    });
  }

  // Runs `app`'s frames with its periodic sync going out until `text` shows in the conversation.
  bool reads(App& app, const Uuid& conversation, std::string_view text) {
    show(app);
    const UiState& s = *app.signed_in();
    return frames_until(
        [&] {
          const auto list = s.messages.find(conversation);
          return list != s.messages.end() && std::ranges::any_of(list->second, [&](const backend::DisplayEntry& e) {
                   return e.text.find(text) != std::string::npos;
                 });
        },
        std::chrono::seconds(120), 20);
  }

  // Runs `app`'s frames with its periodic sync going out until it holds the conversation.
  bool holds(App& app, const Uuid& conversation) {
    show(app);
    const UiState& s = *app.signed_in();
    return frames_until(
        [&] { return std::ranges::any_of(s.conversations, [&](const auto& c) { return c.id == conversation; }); },
        std::chrono::seconds(120), 20);
  }

};

TEST_F(ServerSettingsEndToEnd, ARoleIsMadeAndGivenAnInviteJoinsAndTheModeratorReportsKicksAndBans) {
  auto anna = registered("anna");
  auto boris = registered("boris");
  auto vera = registered("vera");
  ASSERT_FALSE(::testing::Test::HasFailure());
  UiState& a = *anna->signed_in();
  UiState& b = *boris->signed_in();

  // The owner makes the server, adds boris, makes "Mods" and gives it to him.
  show(*anna);
  anna->send(BackendCommand::CreateServer{"Team", std::string("general")});
  ASSERT_TRUE(frames_until([&] { return !a.servers.empty(); }));
  const Uuid server = a.servers.front().id;
  ASSERT_TRUE(frames_until([&] { return a.conversations.size() == 1; }));
  const Uuid channel = a.conversations.front().id;
  open_settings(*anna, server, 1);
  a.server_settings.add_member_name = "boris";
  ASSERT_TRUE(click("Add"));
  ASSERT_TRUE(frames_until([&] { return member(a, "boris") != nullptr; })) << testing::labels_text();

  ASSERT_TRUE(click("🎖 Roles"));
  a.server_settings.new_role_name = "Mods";
  a.server_settings.new_role_rank = 500;
  // The form's boxes and button lie below the window's first view.
  driver->run_until_idle();
  ASSERT_TRUE(ui::find_label("New role:")) << testing::labels_text();
  driver->move_mouse(ui::find_label("New role:")->rect.center());
  for (int i = 0; i < 10; ++i) driver->scroll({0, -100});
  ASSERT_TRUE(click("kick"));
  ASSERT_TRUE(click("Create role"));
  ASSERT_TRUE(frames_until([&] { return ui::find_label("Mods — rank 500").has_value(); })) << testing::labels_text();
  testing::write_shot(*driver, "server-settings-e2e-roles");
  // The tabs share the scroll area: back to its top.
  for (int i = 0; i < 10; ++i) driver->scroll({0, 100});

  ASSERT_TRUE(click("👥 Members (2)"));
  ASSERT_TRUE(click_at(ui::find_label(member(a, "boris")->role_name, ui::Role::ChoiceBox))) << testing::labels_text();
  ASSERT_TRUE(click("Mods"));
  ASSERT_TRUE(frames_until([&] { return member(a, "boris") && member(a, "boris")->role_name == "Mods"; }))
      << testing::labels_text();

  // An invite link brings vera in once the owner approves her request.
  ASSERT_TRUE(click("🔗 Invites"));
  ASSERT_TRUE(click("🔗 Create an invite link"));
  ASSERT_TRUE(frames_until([&] { return a.server_settings.invite_link.has_value(); })) << testing::labels_text();
  const std::string link = *a.server_settings.invite_link;
  ASSERT_TRUE(a.server_settings.invite_qr.texture) << "the link's QR code is drawn";
  show(*vera);
  vera->send(BackendCommand::OpenInviteLink{link});
  show(*anna);
  // The owner sees the request once the window reads the lists again.
  ASSERT_TRUE(reloading_until(*anna, server, [&] { return !a.server_settings.join_requests.empty(); }))
      << testing::labels_text();
  ASSERT_TRUE(click("🔗 Invites · 1"));
  ASSERT_TRUE(click("Approve"));
  ASSERT_TRUE(frames_until([&] { return member(a, "vera") != nullptr; })) << testing::labels_text();

  // The new moderator's window offers him the actions his role gives, on vera only.
  show(*boris);
  boris->send(BackendCommand::RefreshServers{});
  ASSERT_TRUE(frames_until([&] { return !b.servers.empty(); }));
  open_settings(*boris, server, 3);
  ASSERT_TRUE(frames_until([&] { return ui::find_label("🛡 Moderation").has_value(); })) << testing::labels_text();
  EXPECT_EQ(testing::labels_text().find("🔗 Invites"), std::string::npos);
  std::size_t kicks = 0;
  for (const auto& label : ui::frame_labels()) kicks += label.text == "Kick";
  EXPECT_EQ(kicks, 1u) << testing::labels_text();
  testing::write_shot(*driver, "server-settings-e2e-moderator");

  // Vera writes in the channel; boris, in the channel's group once his sync took the Welcome in,
  // reads it and reports it; the owner deletes it from the moderation tab.
  ASSERT_TRUE(holds(*vera, channel)) << testing::labels_text();
  vera->send(BackendCommand::SendMessage{channel, "buy cheap watches", std::nullopt, false});
  ASSERT_TRUE(reads(*boris, channel, "buy cheap watches")) << testing::labels_text();
  const auto& read = b.messages.at(channel);
  const auto spam = std::ranges::find_if(read, [](const auto& e) { return e.text.find("cheap") != std::string::npos; });
  boris->send(BackendCommand::SendReport{"spam", channel, spam->message_id});
  ASSERT_TRUE(reads(*anna, channel, "buy cheap watches")) << testing::labels_text();
  ASSERT_TRUE(reloading_until(*anna, server, [&] { return a.server_settings.reports.size() == 1; }))
      << testing::labels_text();
  ASSERT_TRUE(click("🛡 Moderation · 1")) << testing::labels_text();
  testing::write_shot(*driver, "server-settings-e2e-report");
  ASSERT_TRUE(click("Delete message"));
  ASSERT_TRUE(frames_until([&] { return a.server_settings.reports.empty(); })) << testing::labels_text();

  // Boris kicks vera: his removal commits to the channel's group.
  show(*boris);
  ASSERT_TRUE(click("Kick"));
  ASSERT_TRUE(frames_until([&] { return member(b, "vera") == nullptr; })) << testing::labels_text();

  // She comes back through the link with a fresh key package, and boris bans her.
  show(*vera);
  vera->send(BackendCommand::RefreshKeyPackages{});
  vera->send(BackendCommand::OpenInviteLink{link});
  show(*anna);
  ASSERT_TRUE(reloading_until(*anna, server, [&] { return !a.server_settings.join_requests.empty(); }))
      << testing::labels_text();
  ASSERT_TRUE(click("🔗 Invites · 1"));
  ASSERT_TRUE(click("Approve"));
  ASSERT_TRUE(frames_until([&] { return member(a, "vera") != nullptr; })) << testing::labels_text();
  show(*boris);
  ASSERT_TRUE(reloading_until(*boris, server, [&] { return member(b, "vera") != nullptr; })) << testing::labels_text();
  ASSERT_TRUE(click("👥 Members (3)"));
  ASSERT_TRUE(click("Ban"));
  ASSERT_TRUE(frames_until([&] { return member(b, "vera") == nullptr && b.server_settings.bans.size() == 1; }))
      << testing::labels_text();
  ASSERT_TRUE(click("🛡 Moderation"));
  testing::write_shot(*driver, "server-settings-e2e-ban");
}

// The node administrator's panel on the test node's own pages: its statistics, and an account
// disabled from the list. The settings window that holds the panel is not on this screen; the
// frame draws the panel alone.
TEST_F(ServerSettingsEndToEnd, TheNodeAdministratorsPanelShowsTheNodeAndDisablesAnAccount) {
  auto anna = registered("anna");
  auto vera = registered("vera");
  ASSERT_FALSE(::testing::Test::HasFailure());
  node.set_admin("anna");
  UiState& a = *anna->signed_in();
  driver->set_frame([&] {
    pump_events(*anna);
    ui::central_panel([&] { render_node_admin(a, [&](BackendCommand c) { anna->send(std::move(c)); }); });
  });
  anna->send(BackendCommand::ProbeNodeAdmin{});
  ASSERT_TRUE(frames_until([&] { return a.node_admin.has_value(); }));
  ASSERT_TRUE(click("Node — administrator")) << testing::labels_text();
  ASSERT_TRUE(frames_until([&] { return ui::find_label("vera").has_value(); })) << testing::labels_text();
  const std::string shown = testing::labels_text();
  EXPECT_NE(shown.find("Accounts: 2 (active this week: 2) · servers: 0 · conversations: 0"), std::string::npos) << shown;
  EXPECT_NE(shown.find("anna · administrator"), std::string::npos) << shown;

  // Vera's row is the one whose Disable button stands nearest to her name.
  const auto name = ui::find_label("vera");
  std::optional<ui::Label> disable;
  const auto distance = [&](const ui::Label& label) { return std::abs(label.rect.center().y - name->rect.center().y); };
  for (const auto& label : ui::frame_labels())
    if (label.text == "Disable" && (!disable || distance(label) < distance(*disable))) disable = label;
  ASSERT_TRUE(click_at(disable)) << testing::labels_text();
  ASSERT_TRUE(frames_until([&] { return ui::find_label("vera · disabled").has_value(); })) << testing::labels_text();
  EXPECT_TRUE(ui::find_label("Enable").has_value()) << testing::labels_text();
  shot("server-settings-e2e-node-admin");
}

}  // namespace
}  // namespace tirna::gui::server_settings_tests
