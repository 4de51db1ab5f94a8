// The window against a real backend and the test node: a new account through the recovery
// phrase to the main frame, then a second app signing in as another user with a password.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/create_app.hpp"
#include "gui_test_support.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

class NoRedraw final : public backend::GuiContext {
 public:
  void request_redraw() override {}
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::hide_session_bus();
    i18n::set_language("en");
    auto started = ui::FrameDriver::start();
    ASSERT_TRUE(started.has_value()) << started.error().chain_text();
    driver.emplace(std::move(*started));
  }

  std::unique_ptr<App> open_app() {
    prepare_start(node.address());
    i18n::set_language("en");  // whatever the machine prefers
    auto handle = backend::spawn_backend(std::make_shared<NoRedraw>());
    auto app = std::make_unique<App>(backend_port(std::move(handle)), node.address(), driver->clock().now());
    driver->set_frame([a = app.get()] {
      pump_events(*a);
      draw_app(*a);
    });
    return app;
  }

  // Runs frames until `done` holds; the backend answers on its own thread meanwhile.
  template <class Done>
  bool frames_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      driver->run_frame();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);  // a pause between polls, not a wait for anything
    }
    return false;
  }

  bool click(std::string_view text) {
    driver->run_until_idle();
    return driver->click_label(text);
  }

  void type_into(std::string_view field, std::string_view text) {
    ASSERT_TRUE(click(field)) << testing::labels_text();
    driver->type_text(text);
    driver->run_until_idle();
  }

  testing::ProfilesFolder profiles;
  testnode::TestNode node;
  std::optional<ui::FrameDriver> driver;
};

TEST_F(EndToEnd, ANewAccountReachesTheMainFrameAndASecondUserSignsIn) {
  {
    auto app = open_app();
    ASSERT_TRUE(frames_until([&] {
      for (const auto& label : ui::frame_labels())
        if (label.text.starts_with("Node: ")) return true;
      return false;
    })) << testing::labels_text();
    std::get<LoginScreen>(app->screen).form.username = "anna";
    ASSERT_TRUE(click("No password"));
    ASSERT_TRUE(click("Create a new account"));
    ASSERT_TRUE(frames_until([&] { return std::holds_alternative<RecoveryPhraseScreen>(app->screen); }))
        << testing::labels_text();
    const auto& phrase = std::get<RecoveryPhraseScreen>(app->screen).phrase;
    EXPECT_GE(std::count(phrase.begin(), phrase.end(), ' '), 11);
    ASSERT_TRUE(click("I have saved this phrase in a safe place"));
    ASSERT_TRUE(click("Continue to chat"));
    ASSERT_TRUE(frames_until([&] { return app->signed_in() != nullptr; }));
    EXPECT_EQ(app->signed_in()->my_address, "anna@testnode");
    // The main frame is drawn: its sidebar offers a new conversation.
    EXPECT_TRUE(frames_until([&] { return ui::find_label("New conversation").has_value(); })) << testing::labels_text();
    if (const char* out = std::getenv("TIRNA_GUI_SHOTS")) {
      ASSERT_TRUE(ui::write_png(driver->read_back(), std::filesystem::path(out) / "e2e-main-anna.png").has_value());
    }
  }
  {
    auto app = open_app();
    std::get<LoginScreen>(app->screen).form.username = "boris";
    type_into("Password field", "boris-password-1");
    ASSERT_TRUE(click("Sign in"));
    ASSERT_TRUE(frames_until([&] { return app->signed_in() != nullptr; })) << testing::labels_text();
    EXPECT_EQ(app->signed_in()->username, "boris");
    EXPECT_EQ(app->signed_in()->my_address, "boris@testnode");
    EXPECT_TRUE(frames_until([&] { return ui::find_label("New conversation").has_value(); })) << testing::labels_text();
  }
}

}  // namespace
}  // namespace tirna::gui
