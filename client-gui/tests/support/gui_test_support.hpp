#pragma once
// What the window's tests share: a backend whose events the test queues and whose commands it
// reads, a private profiles folder, and a frame driver that runs an App's two per-frame steps.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "tirna/platform/ui/frame_driver.hpp"

namespace tirna::gui::testing {

class ScriptedBackend final : public BackendPort {
 public:
  struct Log {
    std::deque<backend::BackendEvent> events;
    std::vector<backend::BackendCommand> commands;
    std::shared_ptr<backend::FilesRegistry> files = std::make_shared<backend::FilesRegistry>();
  };
  explicit ScriptedBackend(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void send(backend::BackendCommand command) override { log_->commands.push_back(std::move(command)); }
  std::optional<backend::BackendEvent> poll() override {
    if (log_->events.empty()) return std::nullopt;
    auto event = std::move(log_->events.front());
    log_->events.pop_front();
    return event;
  }
  std::shared_ptr<backend::FilesRegistry> files() const override { return log_->files; }

 private:
  std::shared_ptr<Log> log_;
};

// A save dialog that answers with a path set by the test and keeps what it was asked.
class FakeSaveDialog final : public platform::desktop::SaveDialog {
 public:
  platform::desktop::SaveChoice answer = std::optional<std::filesystem::path>();
  std::vector<platform::desktop::SaveRequest> requests;
  platform::desktop::SaveChoice choose(const platform::desktop::SaveRequest& request) override {
    requests.push_back(request);
    return answer;
  }
};

// Points the session bus nowhere: a virtual X screen would otherwise have D-Bus launched on it,
// and the store's key would wait on a keyring that never answers. Stores then keep their key
// in a file.
void hide_session_bus();

// A fresh folder for the test, made the data home, so profiles land in it.
class ProfilesFolder {
 public:
  ProfilesFolder();
  ~ProfilesFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path root() const { return path_ / "tirna"; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_data_home_;
};

// A frame driver and an App on a scripted backend, with the commands it sent.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void start_driver(platform::ui::DriverOptions options);
  App& app() { return *app_; }
  platform::ui::FrameDriver& driver() { return *driver_; }
  ScriptedBackend::Log& log() { return *log_; }
  void push(backend::BackendEvent event) { log_->events.push_back(std::move(event)); }
  // The commands of one kind sent so far.
  template <class C>
  std::vector<C> sent() const {
    std::vector<C> out;
    for (const auto& c : log_->commands)
      if (auto* command = std::get_if<C>(&c.value)) out.push_back(*command);
    return out;
  }
  // Signs in as "anna" through the backend's event.
  void sign_in(std::vector<core::StoredConversation> conversations = {});
  UiState& state();
  // Pictures are decoded off the window thread: frames go on until each decode is taken.
  void settle_pictures();

  ProfilesFolder profiles_;
  std::shared_ptr<ScriptedBackend::Log> log_ = std::make_shared<ScriptedBackend::Log>();
  std::unique_ptr<App> app_;
  std::optional<platform::ui::FrameDriver> driver_;
};

// The labels of the last frame as one text, for failure messages.
std::string labels_text();

// With TIRNA_GUI_SHOTS=<folder>, writes the last frame there as <name>.png, to be looked at.
void write_shot(const platform::ui::FrameDriver& driver, const std::string& name);

// Compares with the stored picture; with TIRNA_UI_WRITE_PICTURES=1 rewrites it instead.
void expect_picture(const platform::ui::Image& image, const std::string& name);

}  // namespace tirna::gui::testing
