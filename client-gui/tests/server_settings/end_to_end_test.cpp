// The server settings window against real backends and the test node, with three signed-in
// programs: the owner makes a role and gives it, an invite link brings a third user in after the
// owner approves, and the new moderator's window offers what the role gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "gui_test_support.hpp"
#include "window_on_test_node.hpp"
#include "server_settings/server_settings_loads.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui {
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

};

TEST_F(ServerSettingsEndToEnd, ARoleIsMadeAndGivenAnInviteJoinsAndTheModeratorMayActOnTheNewcomer) {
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
  auto read_again = std::chrono::steady_clock::now();
  ASSERT_TRUE(frames_until([&] {
    if (!a.server_settings.join_requests.empty()) return true;
    if (std::chrono::steady_clock::now() - read_again > 1s) {
      read_again = std::chrono::steady_clock::now();
      open_server_settings(a, server, [&](BackendCommand c) { anna->send(std::move(c)); });
    }
    return false;
  })) << testing::labels_text();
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
}

}  // namespace
}  // namespace tirna::gui
