// The people screens against real backends and the test node, one window driving several apps in
// turn (each app its own backend thread): a member added from the members window and removed, and
// a second device of an account getting the history with the same code shown on both devices.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "app/backend_port.hpp"
#include "gui_test_support.hpp"
#include "window_on_test_node.hpp"
#include "people/devices_section.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"

namespace tirna::gui::people_tests {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using backend::BackendCommand;

class PeopleEndToEnd : public testing::WindowOnTestNode {
 protected:
  // Every 50 frames the clocks move on 21 s, so the apps' periodic sync goes out.
  template <class Done>
  bool frames_until(Done done) {
    return WindowOnTestNode::frames_until(done, 90s, 50);
  }
  bool label_shown(std::string_view text) {
    return frames_until([&] { return ui::find_label(text).has_value(); });
  }
  // Hovers the label for a frame, then clicks it (widgets in scrolling areas want the hover).
  bool press(std::string_view text) {
    if (!label_shown(text)) return false;
    hover_and_click(ui::find_label(text)->rect.center());
    return true;
  }

  std::unique_ptr<App> signed_in(std::string username) {
    auto app = open_app();
    show(*app);
    EXPECT_TRUE(until_node_described()) << testing::labels_text();
    std::get<LoginScreen>(app->screen).form.username = username;
    EXPECT_TRUE(press("Password field")) << testing::labels_text();
    driver->type_text(username + "-password-1");
    EXPECT_TRUE(press("Sign in"));
    EXPECT_TRUE(until_signed_in(*app, 90s, 50)) << testing::labels_text();
    return app;
  }

  std::optional<testing::ProfilesFolder> second_device_home;  // ends before `profiles`
};

TEST_F(PeopleEndToEnd, AMemberIsAddedFromTheMembersWindowAndRemoved) {
  auto boris = signed_in("boris");
  auto carl = signed_in("carl");
  auto anna = signed_in("anna");
  ASSERT_TRUE(boris && carl && anna && anna->signed_in());
  anna->send(BackendCommand::StartConversation{"boris"});
  ASSERT_TRUE(frames_until([&] { return !anna->signed_in()->conversations.empty(); })) << testing::labels_text();
  const Uuid conversation = anna->signed_in()->conversations.front().id;
  anna->signed_in()->selected_conversation = conversation;

  ASSERT_TRUE(press("More")) << testing::labels_text();
  ASSERT_TRUE(press("👥 Members")) << testing::labels_text();
  ASSERT_TRUE(label_shown("(owner)")) << testing::labels_text();
  ASSERT_TRUE(label_shown("Add by nickname:"));
  const auto panel = ui::panel_rect("members");
  ASSERT_TRUE(panel);
  std::optional<ui::Label> field;
  for (const auto& label : ui::frame_labels())
    if (label.role == ui::Role::TextField && panel->contains(label.rect.center())) field = label;
  ASSERT_TRUE(field) << testing::labels_text();
  driver->move_mouse(field->rect.center());
  driver->run_frame();
  driver->click(field->rect.center());
  driver->type_text("carl");
  driver->run_frame();
  ASSERT_TRUE(press("Add"));
  ASSERT_TRUE(label_shown("carl")) << testing::labels_text();
  ASSERT_TRUE(frames_until([&] { return anna->signed_in()->conversation_members.size() == 3; }));
  shot("e2e-members-added");

  // carl's own app learns of the conversation at its next sync.
  show(*carl);
  ASSERT_TRUE(frames_until([&] {
    const auto& listed = carl->signed_in()->conversations;
    return std::any_of(listed.begin(), listed.end(), [&](const auto& c) { return c.id == conversation; });
  }));

  show(*anna);
  ASSERT_TRUE(label_shown("carl"));
  // carl's row is the last member row: its "Remove" is the last one above "Add by nickname:".
  std::optional<ui::Label> remove;
  for (const auto& label : ui::frame_labels())
    if (label.text == "Remove" && label.role == ui::Role::Button) remove = label;
  ASSERT_TRUE(remove) << testing::labels_text();
  const auto carl_row = ui::find_label("carl");
  ASSERT_TRUE(carl_row && remove->rect.min.y > carl_row->rect.min.y);
  driver->move_mouse(remove->rect.center());
  driver->run_frame();
  driver->press();
  driver->release();
  ASSERT_TRUE(frames_until([&] { return anna->signed_in()->conversation_members.size() == 2; }))
      << testing::labels_text();
  EXPECT_FALSE(ui::find_label("carl"));
  const auto& members = anna->signed_in()->conversation_members;
  EXPECT_TRUE(std::none_of(members.begin(), members.end(), [](const auto& m) { return m.username == "carl"; }));
}

TEST_F(PeopleEndToEnd, ASecondDeviceGetsTheHistoryWithTheSameCodeOnBoth) {
  auto first = signed_in("anna");
  ASSERT_TRUE(first && first->signed_in());
  second_device_home.emplace();  // another machine: a profile of its own
  auto second = signed_in("anna");
  ASSERT_TRUE(second && second->signed_in());

  ASSERT_TRUE(label_shown("This is a new device. Transfer your message history here from another of your devices?"))
      << testing::labels_text();
  ASSERT_TRUE(press("Transfer"));
  const std::regex code_in(R"((\d{6}))");
  std::string second_status;
  ASSERT_TRUE(frames_until([&] {
    const auto& status = second->signed_in()->history_transfer_status;
    if (!status || !std::regex_search(*status, code_in)) return false;
    second_status = *status;
    return ui::find_label(*status).has_value();
  })) << testing::labels_text();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(second_status, found, code_in));
  const std::string code = found[1];
  shot("e2e-history-new-device");

  show(*first);
  ASSERT_TRUE(press("Open “Devices”")) << testing::labels_text();
  EXPECT_TRUE(first->signed_in()->settings_open);
  // The settings window hosts the section; here it is drawn in a panel of its own.
  driver->set_frame([a = first.get()] {
    pump_events(*a);
    const CommandSender send = [a](BackendCommand c) { a->send(std::move(c)); };
    if (UiState* state = a->signed_in()) ui::central_panel([&] { render_devices_section(*state, send); });
  });
  std::string row;
  ASSERT_TRUE(frames_until([&] {
    for (const auto& label : ui::frame_labels())
      if (label.text.find("asks for history · code ") != std::string::npos) row = label.text;
    return !row.empty();
  })) << testing::labels_text();
  EXPECT_TRUE(row.ends_with("code " + code)) << row << " against " << second_status;
  shot("e2e-history-request");
  std::optional<ui::Label> transfer;
  for (const auto& label : ui::frame_labels())
    if (label.text == "Transfer" && label.role == ui::Role::Button) transfer = label;
  ASSERT_TRUE(transfer);
  driver->move_mouse(transfer->rect.center());
  driver->run_frame();
  driver->press();
  driver->release();
  ASSERT_TRUE(frames_until([&] {
    const auto& status = first->signed_in()->history_transfer_status;
    return status && *status != "Encrypting and sending…";
  }));

  show(*second);
  ASSERT_TRUE(label_shown("Close")) << testing::labels_text();
  EXPECT_TRUE(second->signed_in()->history_transfer_settled);
  shot("e2e-history-done");
}

}  // namespace
}  // namespace tirna::gui::people_tests
