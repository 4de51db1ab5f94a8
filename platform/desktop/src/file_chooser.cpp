/*
 * Asks the desktop portal over D-Bus for a file dialog and blocks the calling thread until it
 * ends. ask_file_chooser completes the caller's options, subscribes to the signals and only then
 * makes the call. The reply carries just a request path; the choice itself follows in a Response
 * signal from that path. The signal handlers record what arrives in an Answers on the stack, and
 * chosen_path turns the matching one into a local path.
 */
#include "file_chooser.hpp"

#include <map>
#include <random>

#include "gerror_text.hpp"

namespace tirna::platform::desktop {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";

// The token becomes part of an object path, so it holds only letters and digits; the random
// numbers keep the requests apart.
std::string random_token() {
  std::random_device device;
  return "tirna" + std::to_string(device()) + std::to_string(device());
}

// Answers of the portal's requests by request path, as their Response signals arrive.
struct Answers {
  // Each GVariant here is a reference owned by this map, taken over from g_variant_get in
  // on_response and dropped by the destructor.
  std::map<std::string, std::pair<guint32, GVariant*>> by_path;
  bool portal_gone = false;
  ~Answers() {
    for (auto& [path, answer] : by_path) g_variant_unref(answer.second);
  }
};

void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  auto* answers = static_cast<Answers*>(data);
  // The type is checked first because g_variant_get requires a matching format. The first answer
  // for a path is kept; a second would otherwise leak its results, as emplace would not store
  // them.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")) || answers->by_path.contains(path)) return;
  guint32 code = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  answers->by_path.emplace(path, std::pair{code, results});
}

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      gpointer data) {
  static_cast<Answers*>(data)->portal_gone = true;
}

// Code 0 means a choice was made and 1 that the user cancelled, which is a success with no path;
// other codes are errors. Only the first address is used, and it must convert to a local file
// name.
ChosenFile chosen_path(guint32 code, GVariant* results, const std::string& dialog) {
  if (code == 1) return std::optional<std::filesystem::path>();
  if (code != 0) return common::fail(dialog + " failed");
  const gchar** uris = nullptr;
  if (!g_variant_lookup(results, "uris", "^a&s", &uris) || uris == nullptr || uris[0] == nullptr) {
    // The lookup allocates only the array; the strings still belong to `results`, so a plain
    // g_free is enough, also for null.
    g_free(uris);
    return common::fail(dialog + " chose no file");
  }
  GError* error = nullptr;
  gchar* file = g_filename_from_uri(uris[0], nullptr, &error);
  g_free(uris);
  if (file == nullptr) return common::fail(take_gerror_text(error));
  std::filesystem::path path(file);
  g_free(file);
  return std::optional(std::move(path));
}

}  // namespace

void add_filters(GVariantBuilder& options, const std::vector<FileFilter>& filters) {
  if (filters.empty()) return;
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
  for (const FileFilter& filter : filters) {
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    for (const std::string& extension : filter.extensions) {
      const std::string pattern = "*." + extension;
      // The 0 marks a glob pattern in the portal's filter format: the extension "png" becomes (0,
      // "*.png").
      g_variant_builder_add(&patterns, "(us)", 0u, pattern.c_str());
    }
    // Adding `patterns` by address ends that builder, so it needs no g_variant_builder_end of its
    // own.
    g_variant_builder_add(&list, "(sa(us))", filter.name.c_str(), &patterns);
  }
  g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&list));
}

ChosenFile ask_file_chooser(const char* method, GVariantBuilder& options, const std::string& dialog) {
  const std::string token = random_token();
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  GVariant* parameters = g_variant_new("(ss@a{sv})", "", "", g_variant_builder_end(&options));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    // No call has taken the floating parameters yet, so they are sunk and released here; otherwise
    // the call below consumes them.
    g_variant_unref(g_variant_ref_sink(parameters));
    return common::fail(take_gerror_text(error));
  }
  // The answer comes as a signal: a context of this call's own collects it, so nothing else the
  // thread runs is dispatched meanwhile.
  GMainContext* context = g_main_context_new();
  // GDBus delivers signals to the context that is the thread's default when subscribing, so this
  // must come before both subscriptions.
  g_main_context_push_thread_default(context);
  Answers answers;
  // Subscribed before the call and without an object path, because the path is known only from the
  // reply and the answer must not be missed meanwhile. Signals for other requests may thus arrive
  // too, hence the map by path.
  const guint subscription =
      g_dbus_connection_signal_subscribe(bus, kPortal, "org.freedesktop.portal.Request", "Response", nullptr, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answers, nullptr);
  // A portal that ends before answering would leave the window waiting for ever.
  const guint owner_watch = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", kPortal,
      G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, &answers, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser", method, parameters,
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &error);
  ChosenFile choice = common::fail(std::string("?"));
  if (reply == nullptr) {
    choice = common::fail(take_gerror_text(error));
  } else {
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // Copied because `handle` points into `reply`, which is released next.
    const std::string request_path(handle);
    g_variant_unref(reply);
    while (!answers.by_path.contains(request_path) && !answers.portal_gone) g_main_context_iteration(context, TRUE);
    // An answer that has arrived counts even if portal_gone is set as well.
    if (auto answer = answers.by_path.find(request_path); answer != answers.by_path.end())
      choice = chosen_path(answer->second.first, answer->second.second, dialog);
    else
      choice = common::fail(dialog + " ended without an answer");
  }
  g_dbus_connection_signal_unsubscribe(bus, owner_watch);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  // Runs out what is still queued in this context, without blocking, while `answers` still exists.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(bus);
  return choice;
}

}  // namespace tirna::platform::desktop
