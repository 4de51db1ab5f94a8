/*
 * Shows desktop notifications over the session bus and reports clicks on them. start opens a bus
 * connection, subscribes to the click signal, asks what the service can do and runs a GLib loop on
 * its own thread. notify queues a request for that thread, while show_toast makes the call on the
 * caller's thread and returns its result. Each shown id is kept with its conversation, so a click
 * can be looked up, stored as the activation and announced through wake; the owner then calls
 * take_activation. stop ends the loop and joins the thread before the state is freed.
 */
#include "tirna/platform/desktop/notifications.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "files.hpp"
#include "gerror_text.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/desktop/desktop_entry.hpp"

namespace tirna::platform::desktop {
namespace fs = std::filesystem;
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Also bounds how long show_toast can wait for its answer and start for the capabilities.
constexpr int kCallTimeoutMs = 5000;
// How many notifications still react to a click. The 21st pushes out the oldest, whose click is
// then ignored.
constexpr std::size_t kKeptAlive = 20;

// A notification on its way to the loop's thread. It holds its own copies of the texts, because
// notify has usually returned by the time they are used; the state is only pointed to.
struct Request {
  Notifications::State* state;
  std::string title;
  std::string body;
  common::Uuid conversation;
};

}  // namespace

// Stays at one address on the heap, since the thread, the signal subscription and queued requests
// hold plain pointers to it. The mutex guards shown and activation; the other fields are filled by
// start before the thread runs.
struct Notifications::State {
  NotificationOptions options;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  guint subscription = 0;
  std::thread thread;
  bool body_markup = false;
  std::string icon;

  std::mutex mutex;
  std::deque<std::pair<std::uint32_t, common::Uuid>> shown;  // the clickable ones, oldest first
  std::optional<common::Uuid> activation;

  // Runs with no thread left: either stop has joined it or start failed before it existed. The
  // null tests cover a start that got only part of the way. Unsubscribing needs the connection, so
  // it comes first.
  ~State() {
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(connection, subscription);
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (loop != nullptr) g_main_loop_unref(loop);
    if (context != nullptr) g_main_context_unref(context);
  }

  void diagnostic(std::string_view line) const {
    if (options.diagnostics) {
      options.diagnostics(line);
    } else {
      common::write_diagnostic(line);
    }
  }

  common::Result<void> show(std::string_view title, std::string_view body, const common::Uuid& conversation) {
    // A service with body markup would read "<" as the start of a tag. One without it would show
    // the escapes as they are, so the body is escaped only when needed.
    const std::string text = body_markup ? xml_escape(body) : std::string(body);
    // GLib's "s" format needs a closing zero, which a string_view does not promise.
    const std::string title_text(title);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The list holds pairs of key and label. The key "default" stands for a click on the
    // notification itself and must match the one on_action looks for.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", std::string(i18n::tr("gui-notify-show-toast-1")).c_str());
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("tirna"));
    GError* error = nullptr;
    // The 0 asks for a new notification instead of replacing one, and -1 leaves the display time
    // to the service. g_variant_new takes over both builders, so they need no clearing, even when
    // the call fails.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, kService, kPath, kService, "Notify",
        g_variant_new("(susssasa{sv}i)", "Tirna", 0u, icon.c_str(), title_text.c_str(), text.c_str(), &actions,
                      &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply == nullptr) return common::fail(take_gerror_text(error));
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // Locked only after the call, so a slow service does not hold up take_activation or a click on
    // an earlier notification.
    std::lock_guard lock(mutex);
    shown.emplace_back(id, conversation);
    while (shown.size() > kKeptAlive) shown.pop_front();
    return {};
  }

  void on_action(std::uint32_t id, std::string_view action) {
    if (action != "default") return;
    {
      std::lock_guard lock(mutex);
      const auto it = std::ranges::find(shown, id, &decltype(shown)::value_type::first);
      // The service's signal can also concern other programs' notifications, and their ids are not
      // in the list.
      if (it == shown.end()) return;
      activation = it->second;  // a click not yet taken is replaced
    }
    // Outside the lock, so that wake may call take_activation. It runs on the loop's thread.
    if (options.wake) options.wake();
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer user) {
    // The type is tested first because g_variant_get demands values that match its format.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* action = nullptr;
    // "&s" borrows the text from parameters, so action is valid only during this callback.
    // on_action compares it and keeps nothing.
    g_variant_get(parameters, "(u&s)", &id, &action);
    static_cast<State*>(user)->on_action(id, action);
  }

  // Runs on the loop's thread. Nobody waits for the result any more, so a failure becomes a
  // diagnostic line. Returning G_SOURCE_REMOVE makes this a single run, after which GLib calls the
  // function that deletes the request.
  static gboolean run_request(gpointer data) {
    auto* request = static_cast<Request*>(data);
    if (auto shown = request->state->show(request->title, request->body, request->conversation); !shown) {
      request->state->diagnostic("[notify] уведомление не показано: " + shown.error().text());
    }
    return G_SOURCE_REMOVE;
  }
};

common::Result<Notifications> Notifications::start(NotificationOptions options) {
  // Turns a GLib error into the shown message and frees it, so the callers below must not use it
  // again.
  const auto unavailable = [](GError* error) {
    return common::fail(common::message_error("gui-notify-self-test-2", {{"e", take_gerror_text(error)}}));
  };
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  // Looked up once, so the icon has to be written before start, as init_notifications and
  // self_test do.
  if (auto icon = program_icon_path(); icon && fs::exists(*icon)) state->icon = icon->string();

  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) return unavailable(error);
  // A connection of its own, so that its signals are dispatched on this object's thread only.
  state->context = g_main_context_new();
  // GLib delivers a subscription's signals to the context that is the thread's default when
  // subscribing. Without this push they would go to the caller's context instead of the loop's.
  g_main_context_push_thread_default(state->context);
  // The message-bus flag makes GLib greet the bus, which a connection opened by address would
  // otherwise not do.
  state->connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (state->connection != nullptr) {
    // Matched against the service's name, so no other program on the bus can fake a click.
    state->subscription = g_dbus_connection_signal_subscribe(state->connection, kService, kService, "ActionInvoked",
                                                             kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &State::on_signal, state.get(), nullptr);
  }
  // Popped before the result is tested, so a failure also leaves the caller's thread as it was.
  g_main_context_pop_thread_default(state->context);
  if (state->connection == nullptr) return unavailable(error);

  // Synchronous calls do not need the loop, so this works before the thread exists, and
  // body_markup can be set without a lock.
  GVariant* capabilities =
      g_dbus_connection_call_sync(state->connection, kService, kPath, kService, "GetCapabilities", nullptr,
                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (capabilities == nullptr) return unavailable(error);
  GVariantIter* names = nullptr;
  g_variant_get(capabilities, "(as)", &names);
  for (const gchar* name = nullptr; g_variant_iter_next(names, "&s", &name);) {
    if (std::string_view(name) == "body-markup") state->body_markup = true;
  }
  // The names were borrowed from the reply, so the reply is released only after the loop over
  // them.
  g_variant_iter_free(names);
  g_variant_unref(capabilities);

  state->loop = g_main_loop_new(state->context, FALSE);
  try {
    state->thread = std::thread([raw = state.get()] {
      g_main_context_push_thread_default(raw->context);
      g_main_loop_run(raw->loop);
      g_main_context_pop_thread_default(raw->context);
    });
  } catch (const std::system_error& failure) {
    // No thread was created here, so the state's destructor can release everything without a join.
    return common::fail(common::message_error("gui-notify-self-test-2", {{"e", failure.what()}}));
  }
  return Notifications(std::move(state));
}

Notifications::Notifications(std::unique_ptr<State> state) : state_(std::move(state)) {}
Notifications::Notifications(Notifications&&) noexcept = default;
Notifications& Notifications::operator=(Notifications&& other) noexcept {
  if (this != &other) {
    // The old thread uses the old state and must be joined before that state goes.
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}
Notifications::~Notifications() { stop(); }

void Notifications::stop() noexcept {
  // After a move or an earlier stop there is nothing to end.
  if (!state_) return;
  // Quitting through the loop's own context: a quit that came before the thread reached
  // g_main_loop_run would be lost, and the join would wait for ever.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop, nullptr);
  // The context keeps its own reference to the source, so ours can be dropped at once.
  g_source_attach(quit, state_->context);
  g_source_unref(quit);
  state_->thread.join();
  state_.reset();
}

common::Result<void> Notifications::show_toast(std::string_view title, std::string_view body,
                                              const common::Uuid& conversation) {
  // Blocks the calling thread until the service answers or the time-out passes, and passes its
  // error on.
  return state_->show(title, body, conversation);
}

// Returns without waiting for the service. On the loop's own thread, as from within wake, GLib
// runs the request at once instead of queueing it.
void Notifications::notify(std::string title, std::string body, const common::Uuid& conversation) {
  // The request belongs to GLib from the call below on, whose last argument deletes it whether it
  // ran or not.
  auto* request = new Request{state_.get(), std::move(title), std::move(body), conversation};
  // Requests still queued when the loop stops are freed with the context, unsent.
  g_main_context_invoke_full(state_->context, G_PRIORITY_DEFAULT, &State::run_request, request,
                             [](gpointer data) { delete static_cast<Request*>(data); });
}

std::optional<common::Uuid> Notifications::take_activation() {
  std::lock_guard lock(state_->mutex);
  // Reading also clears the activation, so a click is handed out once.
  return std::exchange(state_->activation, std::nullopt);
}

void write_program_icon(std::span<const std::uint8_t> png) {
  const auto path = program_icon_path();
  // With no image given, an icon already on disk is left alone.
  if (!path || png.empty()) return;
  std::error_code error;
  fs::create_directories(path->parent_path(), error);
  (void)detail::write_file_replacing(*path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
                                     0644);
}

std::optional<Notifications> init_notifications(std::span<const std::uint8_t> icon_png, NotificationOptions options) {
  write_program_icon(icon_png);
  auto notifications = Notifications::start(std::move(options));
  // The reason is dropped: the caller only learns that there are no notifications.
  if (!notifications) return std::nullopt;
  return std::move(*notifications);
}

common::Result<void> self_test(std::span<const std::uint8_t> icon_png) {
  write_program_icon(icon_png);
  auto notifications = Notifications::start();
  if (!notifications) return common::fail(notifications.error());
  // Uses show_toast and not notify: the object is destroyed on return, and a request still queued
  // then would be lost without a result.
  return notifications->show_toast("Tirna", i18n::tr("gui-notify-self-test-1"), common::Uuid{});
}

}  // namespace tirna::platform::desktop
