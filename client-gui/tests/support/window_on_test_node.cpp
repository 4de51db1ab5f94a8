/*
 * Runs real Apps against a test node and steers them as a user would, through labels, mouse and
 * typed text. open_app makes an App, show makes it the one being drawn, and frames_until runs
 * frames until the backend's answers appear. signed_in_app joins these steps into a full sign-in.
 */
#include "window_on_test_node.hpp"

#include <algorithm>

#include "app/create_app.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::testing {

namespace {

// The tests run frames in a loop and find new events that way, so the backend's wish for a redraw
// can be ignored.
class NoRedraw final : public backend::GuiContext {
 public:
  void request_redraw() override {}
};

}  // namespace

std::optional<Uuid> conversation_with(const UiState& state, std::string_view peer) {
  for (const auto& c : state.conversations)
    if (c.peer_username == peer) return c.id;
  return std::nullopt;
}

void WindowOnTestNode::SetUp() {
  hide_session_bus();
  auto started = platform::ui::FrameDriver::start();
  ASSERT_TRUE(started.has_value()) << started.error().chain_text();
  driver.emplace(std::move(*started));
}

// prepare_start comes before the backend is spawned, and English is set after it so that the
// labels the tests look for match.
std::unique_ptr<App> WindowOnTestNode::open_app(backend::BackendOptions options) {
  prepare_start(node.address());
  i18n::set_language("en");  // whatever the machine prefers
  auto handle = backend::spawn_backend(std::make_shared<NoRedraw>(), std::move(options));
  return std::make_unique<App>(backend_port(std::move(handle)), node.address(), driver->clock().now());
}

void WindowOnTestNode::show(App& app) {
  // The frame holds a plain pointer: `app` must live as long as frames are run, or another must be
  // shown first.
  driver->set_frame([a = &app] {
    pump_events(*a);
    draw_app(*a);
  });
}

bool WindowOnTestNode::until_signed_in(App& app, std::chrono::seconds limit, int sync_every) {
  if (!frames_until([&] { return app.signed_in() != nullptr; }, limit, sync_every)) return false;
  app.signed_in()->help_open = false;
  // One more frame draws the screen without the help window, so the next click meets the current
  // labels.
  driver->run_frame();
  return true;
}

bool WindowOnTestNode::until_node_described() {
  return frames_until([] {
    return std::ranges::any_of(platform::ui::frame_labels(),
                               [](const platform::ui::Label& l) { return l.text.ends_with("(testnode)"); });
  });
}

void WindowOnTestNode::hover_and_click(platform::ui::Vec2 point) {
  driver->move_mouse(point);
  driver->run_frame();
  // Press and release are both queued before the one frame that handles them.
  driver->press();
  driver->release();
  driver->run_frame();
}

bool WindowOnTestNode::click(std::string_view text) {
  driver->run_until_idle();
  return driver->click_label(text);
}

void WindowOnTestNode::type_into(std::string_view field, std::string_view text) {
  ASSERT_TRUE(click(field)) << labels_text();
  driver->type_text(text);
  driver->run_until_idle();
}

// EXPECT is used throughout because ASSERT needs a function returning void; after a failure the
// steps go on.
std::unique_ptr<App> WindowOnTestNode::signed_in_app(std::string_view name, backend::BackendOptions options) {
  auto app = open_app(std::move(options));
  show(*app);
  EXPECT_TRUE(until_node_described()) << labels_text();
  // The name is written straight into the form; only the password goes through the field. This
  // needs the login screen to be current, else std::get throws.
  std::get<LoginScreen>(app->screen).form.username = std::string(name);
  type_into("Password field", std::string(name) + "-password-1");
  EXPECT_TRUE(click("Sign in"));
  EXPECT_TRUE(until_signed_in(*app)) << labels_text();
  // Being signed in is not yet enough: the main frame counts as reached once this label is drawn.
  EXPECT_TRUE(frames_until([&] { return platform::ui::find_label("New conversation").has_value(); })) << labels_text();
  return app;
}

}  // namespace tirna::gui::testing
