/*
 * Builds the surroundings of a window test: a private data folder, a driver and an App on a
 * scripted backend. Events pushed to the shared log are taken by pump_events in the next frame,
 * and draw_app then draws the result. Commands travel the other way into the same log. Environment
 * variables switch on the writing of pictures.
 */
#include "gui_test_support.hpp"

#include <chrono>
#include <cstdlib>
#include <random>

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/image.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::testing {

namespace fs = std::filesystem;

void hide_session_bus() { ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tirna-test-bus", 1); }

ProfilesFolder::ProfilesFolder() {
  std::random_device random;
  // Two random numbers keep test processes that run at the same time out of each other's folders.
  path_ = fs::temp_directory_path() / ("tirna-gui-test-" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(path_);
  if (const char* old = std::getenv("XDG_DATA_HOME")) old_data_home_ = old;
  ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
}

ProfilesFolder::~ProfilesFolder() {
  if (old_data_home_)
    ::setenv("XDG_DATA_HOME", old_data_home_->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  // The error_code overload doesn't throw on a failed removal; an exception leaving a destructor
  // would end the process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void AppTest::SetUp() {
  hide_session_bus();
  i18n::set_language("en");
  start_driver({});
}

// Can be called again after SetUp for other options. The old driver is destroyed before the new
// one starts, and the App is made anew because it takes its start time from the driver's clock.
// The log is kept, so earlier commands still count in sent().
void AppTest::start_driver(platform::ui::DriverOptions options) {
  driver_.reset();
  auto started = platform::ui::FrameDriver::start(options);
  ASSERT_TRUE(started.has_value()) << started.error().chain_text();
  driver_.emplace(std::move(*started));
  app_ = std::make_unique<App>(std::make_unique<ScriptedBackend>(log_), "http://127.0.0.1:9", driver_->clock().now());
  // The lambda reads app_ at each frame, so it draws whichever App is held then. Events are pumped
  // before drawing and so show in the same frame.
  driver_->set_frame([this] {
    pump_events(*app_);
    draw_app(*app_);
  });
}

void AppTest::sign_in(std::vector<core::StoredConversation> conversations) {
  backend::BackendEvent::LoggedIn event;
  event.conversations = std::move(conversations);
  event.username = "anna";
  event.address = "anna@testnode";
  event.user_id = common::Uuid::random_v4();
  push(std::move(event));
  // The queued event takes effect only when a frame pumps it; until then signed_in() is null and
  // state() must not be called.
  driver().run_frame();
  ASSERT_NE(app().signed_in(), nullptr) << labels_text();
  // The help window a first sign-in opens would lie over the screens the tests click.
  state().help_open = false;
  // The machine's sound devices stay out of the tests.
  state().list_audio_devices = [](std::vector<std::string>& inputs, std::vector<std::string>& outputs) {
    inputs.clear();
    outputs.clear();
  };
}

UiState& AppTest::state() { return *app().signed_in(); }

void AppTest::settle_pictures() {
  // One frame first, so that drawing can ask for its pictures; the list of decodes could otherwise
  // still be empty.
  driver().run_frame();
  // Real time, not the driver's clock, because the decoding threads run in real time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!state().picture_decodes.empty() && std::chrono::steady_clock::now() < deadline) driver().run_frame();
  ASSERT_TRUE(state().picture_decodes.empty()) << "a decode never ended";
  driver().run_until_idle();
}

void write_shot(const platform::ui::FrameDriver& driver, const std::string& name) {
  const char* folder = std::getenv("TIRNA_GUI_SHOTS");
  if (!folder) return;
  auto written = platform::ui::write_png(driver.read_back(), std::filesystem::path(folder) / (name + ".png"));
  ASSERT_TRUE(written.has_value()) << written.error().chain_text();
}

std::string labels_text() {
  std::string out;
  for (const auto& label : platform::ui::frame_labels()) out += "[" + label.text + "] ";
  return out;
}

void expect_picture(const platform::ui::Image& image, const std::string& name) {
  const fs::path stored = fs::path(TIRNA_GUI_PICTURES) / name;
  // When rewriting, the picture is stored and nothing is compared.
  if (std::getenv("TIRNA_UI_WRITE_PICTURES")) {
    ASSERT_TRUE(platform::ui::write_png(image, stored).has_value());
    return;
  }
  EXPECT_TRUE(platform::ui::matches_stored_png(image, stored))
      << name << " differs from the stored picture; TIRNA_UI_WRITE_PICTURES=1 rewrites " << stored;
}

}  // namespace tirna::gui::testing
