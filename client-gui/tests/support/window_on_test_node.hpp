#pragma once
// Apps with real backends on a test node of their own, their frames drawn by one frame driver (in
// English, without a session bus); each app keeps its profile in the fixture's folder.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "app/app.hpp"
#include "tirna/backend/backend.hpp"
#include "gui_test_support.hpp"
#include "tirna/platform/ui/frame_driver.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::gui::testing {

// The id of the conversation listed under `peer`, once the list holds it.
std::optional<Uuid> conversation_with(const UiState& state, std::string_view peer);

class WindowOnTestNode : public ::testing::Test {
 protected:
  WindowOnTestNode() = default;
  // The node with these options (a media server behind it, say).
  explicit WindowOnTestNode(testnode::TestNodeOptions options) : node(std::move(options)) {}

  void SetUp() override;

  // A new app on the node, on its login screen; not drawn until shown.
  std::unique_ptr<App> open_app(backend::BackendOptions options = {});
  // From now on the window draws `app`'s frames.
  void show(App& app);

  // Runs frames until `done` holds, `limit` at most (long only on failure: the machine may be
  // busy); the backends answer on their own threads meanwhile. With `sync_every`, every that many
  // frames the clocks move on 21 s, so the apps' periodic sync goes out.
  template <class Done>
  bool frames_until(Done done, std::chrono::seconds limit = std::chrono::seconds(120), int sync_every = 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int frame = 1; std::chrono::steady_clock::now() < deadline; ++frame) {
      driver->run_frame();
      if (done()) return true;
      if (sync_every > 0 && frame % sync_every == 0) driver->advance(std::chrono::seconds(21));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a pause between polls, not a wait
    }
    return false;
  }

  // Runs frames until `app` is signed in, then closes the help window that a sign-in without
  // conversations opens, as its user would: it lies over the screens under test.
  bool until_signed_in(App& app, std::chrono::seconds limit = std::chrono::seconds(120), int sync_every = 0);

  // Runs frames until the login form shows the node's description (in any language): the form's
  // fields move down when it arrives, so a click before it may miss them.
  bool until_node_described();

  // Rests the pointer on `point` for a frame, then clicks there (widgets in scrolling areas take
  // a click only once hovered).
  void hover_and_click(platform::ui::Vec2 point);

  // Clicks the label once the frames have settled.
  bool click(std::string_view text);
  // Clicks the field with that label and types into it.
  void type_into(std::string_view field, std::string_view text);
  // A new app with these backend options, drawn from now on, signed in with a password (a first
  // sign-in makes the account) and at its main frame.
  std::unique_ptr<App> signed_in_app(std::string_view name, backend::BackendOptions options = {});

  void shot(const std::string& name) { write_shot(*driver, name); }

  ProfilesFolder profiles;
  testnode::TestNode node;
  std::optional<platform::ui::FrameDriver> driver;
};

}  // namespace tirna::gui::testing
