#include "window_on_test_node.hpp"

#include <algorithm>

#include "app/create_app.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui::testing {

namespace {

class NoRedraw final : public backend::GuiContext {
 public:
  void request_redraw() override {}
};

}  // namespace

void WindowOnTestNode::SetUp() {
  hide_session_bus();
  auto started = platform::ui::FrameDriver::start();
  ASSERT_TRUE(started.has_value()) << started.error().chain_text();
  driver.emplace(std::move(*started));
}

std::unique_ptr<App> WindowOnTestNode::open_app() {
  prepare_start(node.address());
  i18n::set_language("en");  // whatever the machine prefers
  auto handle = backend::spawn_backend(std::make_shared<NoRedraw>());
  return std::make_unique<App>(backend_port(std::move(handle)), node.address(), driver->clock().now());
}

void WindowOnTestNode::show(App& app) {
  driver->set_frame([a = &app] {
    pump_events(*a);
    draw_app(*a);
  });
}

bool WindowOnTestNode::until_signed_in(App& app, std::chrono::seconds limit, int sync_every) {
  if (!frames_until([&] { return app.signed_in() != nullptr; }, limit, sync_every)) return false;
  app.signed_in()->help_open = false;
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
  driver->press();
  driver->release();
  driver->run_frame();
}

bool WindowOnTestNode::click(std::string_view text) {
  driver->run_until_idle();
  return driver->click_label(text);
}

}  // namespace tirna::gui::testing
