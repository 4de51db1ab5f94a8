#pragma once
// The window's app object: the bridge to the backend, the screen shown, and the little that lives
// outside the signed-in state. pump_events (events, links, clicks, the periodic sync, the title)
// runs whenever the window wakes and before each frame, and says whether what is shown changed:
// only then does the window draw a frame with draw_app (the screen).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/backend_port.hpp"
#include "state/screen.hpp"
#include "tirna/platform/capture/camera.hpp"
#include "tirna/platform/capture/screen.hpp"
#include "tirna/platform/desktop/save_dialog.hpp"
#include "tirna/platform/desktop/update.hpp"
#include "tirna/platform/ui/clock.hpp"

namespace tirna::gui {

// What the desktop gives the window; each piece may be missing (no listener, no notifications).
struct DesktopHooks {
  // A link handed over by a later start, oldest first; never waits.
  std::function<std::optional<std::string>()> take_link;
  // The conversation of a clicked notification; never waits.
  std::function<std::optional<Uuid>()> take_notification_click;
  std::function<void(std::string title, std::string body, const Uuid& conversation)> notify;
  // Asks the desktop to draw the user's eye to the window.
  std::function<void()> request_attention;
  // Starts updating the program from a node's install address on a thread of its own.
  std::function<platform::desktop::UpdateReceiver(std::string install_address)> start_update;
  // The call's capture devices, and how their threads ask for a frame when a picture is new.
  std::shared_ptr<platform::capture::Cameras> cameras;
  std::shared_ptr<platform::capture::Screens> screens;
  std::function<void()> redraw;  // draws a frame
  // Where a saved picture or export goes; asking waits for the user.
  std::shared_ptr<platform::desktop::SaveDialog> save_dialog;
  // The system's open-file dialogs for a picture and for any file (they hold the window until
  // they return).
  std::function<std::optional<std::filesystem::path>()> choose_picture;
  std::function<std::optional<std::filesystem::path>()> choose_file;
};

struct App {
  std::unique_ptr<BackendPort> backend;
  DesktopHooks desktop;
  std::string default_node_address;
  std::string node_address;
  std::optional<std::string> pending_link;
  Screen screen;
  MonoTime last_periodic_sync;
  std::uint64_t last_unread_total = 0;
  // The file transfers' change count the screens last saw.
  std::uint64_t files_changes_seen = 0;
  // Read once at start: the profiles lie in the temporary folder and would not last.
  bool profiles_in_temp_folder = false;

  App(std::unique_ptr<BackendPort> port, std::string default_node, MonoTime now);
  void send(backend::BackendCommand command) const { backend->send(std::move(command)); }
  UiState* signed_in() const;
};

// The login screen's form for a fresh start or a sign-out.
LoginScreen fresh_login_screen(const std::string& node_address);
// Gives a newly signed-in state the app's parts it uses: the transfer registry and the desktop's
// file choosers.
void connect_to_app(UiState& state, const App& app);

// True when what the window shows changed.
bool pump_events(App& app);
void draw_app(App& app);

// The total the title shows: unread counts of every conversation that is not muted.
std::uint64_t unread_total(const UiState& state);
std::string window_title(std::uint64_t unread);

}  // namespace tirna::gui
