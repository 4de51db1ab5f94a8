#include "window_on_test_node.hpp"

#include "app/create_app.hpp"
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

std::unique_ptr<App> WindowOnTestNode::open_app(backend::BackendOptions options) {
  prepare_start(node.address());
  i18n::set_language("en");  // whatever the machine prefers
  auto handle = backend::spawn_backend(std::make_shared<NoRedraw>(), std::move(options));
  return std::make_unique<App>(backend_port(std::move(handle)), node.address(), driver->clock().now());
}

void WindowOnTestNode::show(App& app) {
  driver->set_frame([a = &app] {
    pump_events(*a);
    draw_app(*a);
  });
}

bool WindowOnTestNode::click(std::string_view text) {
  driver->run_until_idle();
  return driver->click_label(text);
}

}  // namespace tirna::gui::testing
