#include "app/app.hpp"

#include <malloc.h>

#include <chrono>

#include "events/drain_events.hpp"
#include "tirna/platform/ui/frame.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

namespace {
constexpr std::chrono::seconds kPeriodicSync{20};
}  // namespace

App::App(std::unique_ptr<BackendPort> port, std::string default_node, MonoTime now)
    : backend(std::move(port)),
      default_node_address(default_node),
      node_address(default_node),
      screen(fresh_login_screen(default_node)),
      last_periodic_sync(now) {}

UiState* App::signed_in() const {
  auto* main = std::get_if<MainScreen>(&screen);
  return main ? main->state.get() : nullptr;
}

LoginScreen fresh_login_screen(const std::string& node_address) { return LoginScreen{LoginForm(node_address)}; }

void connect_to_app(UiState& state, const App& app) {
  state.files = app.backend->files();
  state.choose_picture = app.desktop.choose_picture;
  state.choose_file = app.desktop.choose_file;
}

std::uint64_t unread_total(const UiState& state) {
  std::uint64_t total = 0;
  for (const auto& [conversation, count] : state.unread_counts)
    if (!state.muted_conversations.contains(conversation)) total += count;
  return total;
}

std::string window_title(std::uint64_t unread) {
  if (unread == 0) return "Tirna";
  return "(" + std::to_string(unread) + ") Tirna";
}

bool pump_events(App& app) {
  bool changed = drain_events(app);

  if (app.desktop.take_notification_click) {
    if (auto conversation = app.desktop.take_notification_click()) {
      if (UiState* state = app.signed_in()) {
        state->selected_conversation = *conversation;
        ui::restore_window();
        ui::focus_window();
        changed = true;
      }
    }
  }

  if (app.desktop.take_link) {
    while (auto link = app.desktop.take_link()) {
      app.pending_link = std::move(*link);
      ui::restore_window();
      ui::focus_window();
      changed = true;
    }
  }

  if (const auto files = app.backend->files(); files && files->changes() != app.files_changes_seen) {
    app.files_changes_seen = files->changes();
    changed = true;
  }

  if (UiState* state = app.signed_in()) {
    if (app.pending_link && !state->link_to_confirm) {
      // A link from outside never acts by itself: the main frame asks first. A later link waits
      // until the question shown is answered, so a click on its way answers the link it saw.
      state->link_to_confirm = std::move(*app.pending_link);
      app.pending_link.reset();
    }
    const MonoTime now = ui::clock().now();
    if (now - app.last_periodic_sync >= kPeriodicSync) {
      app.last_periodic_sync = now;
      // malloc keeps what the last round (or the sign-in's histories) freed mapped; between
      // rounds it goes back to the system.
      malloc_trim(0);
      app.send(BackendCommand::PeriodicSync{});
    }
    // Events, links and clicks wake the window themselves; the sync needs only a step of its own,
    // and its answers draw a frame only when they change what is shown.
    ui::request_step_after(std::chrono::ceil<std::chrono::milliseconds>(app.last_periodic_sync + kPeriodicSync - now));
  }

  const UiState* state = app.signed_in();
  const std::uint64_t total = state ? unread_total(*state) : 0;
  if (total != app.last_unread_total) {
    app.last_unread_total = total;
    ui::set_window_title(window_title(total));
  }
  return changed;
}

}  // namespace tirna::gui
