#pragma once
// A signed-in window with one server, its settings open, and helpers to fill the lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_test_support.hpp"
#include "server_settings/server_settings_loads.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::testing {

inline core::ServerMember server_member(const Uuid& id, std::string name, std::int32_t rank,
                                        std::int32_t permissions = 0, bool owner = false) {
  core::ServerMember m;
  m.user_id = id;
  m.username = std::move(name);
  m.rank = rank;
  m.permissions = permissions;
  m.is_owner = owner;
  m.role_name = owner ? "Owner" : "Member";
  return m;
}

// Every label of the last frame with this text.
inline std::vector<platform::ui::Label> labels_named(std::string_view text) {
  std::vector<platform::ui::Label> out;
  for (const auto& label : platform::ui::frame_labels())
    if (label.text == text) out.push_back(label);
  return out;
}

class ServerSettingsTest : public AppTest {
 protected:
  const Uuid server = Uuid::random_v4();
  const Uuid boris = Uuid::random_v4(), vera = Uuid::random_v4();

  void SetUp() override {
    AppTest::SetUp();
    sign_in();
    core::ServerSummary summary;
    summary.id = server;
    summary.name = "Team";
    state().servers.push_back(summary);
    open();
  }
  void open() {
    open_server_settings(state(), server, [this](backend::BackendCommand c) { app().send(std::move(c)); });
  }
  void frames() { driver().run_until_idle(); }
  const Uuid& me() { return state().user_id; }
  // The member list with the viewer at `rank` holding `permissions` (or the owner), boris at 10
  // and vera at 60.
  void members(std::int32_t rank, std::int32_t permissions, bool owner = false) {
    push(backend::BackendEvent::ServerMembers{{server_member(me(), "anna", rank, permissions, owner),
                                               server_member(boris, "boris", 10), server_member(vera, "vera", 60)},
                                              server});
    frames();
  }
  bool shown(std::string_view text) { return platform::ui::find_label(text).has_value(); }
  void click(std::string_view text) { ASSERT_TRUE(driver().click_label(text)) << text << ": " << labels_text(); frames(); }
  void tab(std::string_view text) { click(text); }
};

}  // namespace tirna::gui::testing
