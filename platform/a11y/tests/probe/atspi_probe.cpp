// tirna-atspi-probe: a screen reader's side for the tests, over libatspi. It finds an application
// on the accessibility bus by name and
//   tree APP                    prints its tree, one object a line
//                               (role "name" ("description") [states] = "text" {click})
//   set-text APP ROLE NAME TEXT sets the text of the first object of that role and name
//   click APP ROLE NAME         does "click" on it
//   extents APP ROLE NAME       prints where it is in the window: x y width height
//   listen APP                  prints "listening", then every event of the application, one a
//                               line (type "source name" detail "data"), until its input closes
// Exit status 0 on success, 1 on failure (with the reason on standard error), 2 for bad use.

#include <atspi/atspi.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Takes over a string that libatspi allocated: copies it, frees it and turns null, which is what a
// failed call returns, into an empty string.
std::string take(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Errors are not asked for here or in role_of, so an object that has gone away reads as having an
// empty name instead of ending the walk.
std::string name_of(AtspiAccessible* object) { return take(atspi_accessible_get_name(object, nullptr)); }
std::string role_of(AtspiAccessible* object) { return take(atspi_accessible_get_role_name(object, nullptr)); }

// Waits for the application to join the bus (the window may still be opening).
AtspiAccessible* find_app(const std::string& name) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Goes through the desktop's applications again about every 50 ms until the name matches exactly
  // or 60 seconds are over. The caller owns the reference returned; the ones taken on the way are
  // dropped.
  while (std::chrono::steady_clock::now() < until) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (app && name_of(app) == name) {
        g_object_unref(desktop);
        return app;
      }
      if (app) g_object_unref(app);
    }
    g_object_unref(desktop);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// The words come in the order of the table, whatever order the states were set in, so "enabled
// showing active" can be compared as plain text. States outside the table are not printed.
std::string states_of(AtspiAccessible* object) {
  AtspiStateSet* set = atspi_accessible_get_state_set(object);
  std::string out;
  const std::pair<AtspiStateType, const char*> shown[] = {
      {ATSPI_STATE_ENABLED, "enabled"},   {ATSPI_STATE_SHOWING, "showing"},   {ATSPI_STATE_FOCUSED, "focused"},
      {ATSPI_STATE_CHECKED, "checked"},   {ATSPI_STATE_SELECTED, "selected"}, {ATSPI_STATE_ACTIVE, "active"},
      {ATSPI_STATE_MODAL, "modal"},       {ATSPI_STATE_EDITABLE, "editable"}, {ATSPI_STATE_DEFUNCT, "defunct"}};
  for (const auto& [state, word] : shown) {
    if (!atspi_state_set_contains(set, state)) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  g_object_unref(set);
  return out;
}

// Looks through the object's actions by name and stops at the first "click". An object without the
// action interface has none.
bool has_click(AtspiAccessible* object) {
  AtspiAction* action = atspi_accessible_get_action_iface(object);
  if (!action) return false;
  bool found = false;
  const gint count = atspi_action_get_n_actions(action, nullptr);
  for (gint i = 0; i < count && !found; ++i) found = take(atspi_action_get_action_name(action, i, nullptr)) == "click";
  g_object_unref(action);
  return found;
}

// The end offset -1 stands for the end of the text. An object without a text interface and one
// with an empty text both give an empty string, so a caller that must tell them apart has to check
// the interface itself.
std::string text_of(AtspiAccessible* object) {
  AtspiText* text = atspi_accessible_get_text_iface(object);
  if (!text) return {};
  std::string out = take(atspi_text_get_text(text, 0, -1, nullptr));
  g_object_unref(text);
  return out;
}

// Writes an object before its children, two spaces deeper for each level, so the application
// starts at column 0 and a widget at depth 3 after six spaces.
void print_tree(AtspiAccessible* object, int depth) {
  std::string line(std::size_t(depth) * 2, ' ');
  line += role_of(object) + " \"" + name_of(object) + "\"";
  const std::string description = take(atspi_accessible_get_description(object, nullptr));
  if (!description.empty()) line += " (\"" + description + "\")";
  line += " [" + states_of(object) + "]";
  // The interface decides whether the text part is printed, not the text: an empty or masked field
  // still shows = "", while a label without the interface shows nothing there.
  AtspiText* text = atspi_accessible_get_text_iface(object);
  if (text) {
    g_object_unref(text);
    line += " = \"" + text_of(object) + "\"";
  }
  if (has_click(object)) line += " {click}";
  std::cout << line << '\n';
  const gint count = atspi_accessible_get_child_count(object, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    // A child can go away between the count and this call, so a null one is passed over and the
    // rest are still printed.
    if (!child) continue;
    print_tree(child, depth + 1);
    g_object_unref(child);
  }
}

// Searches depth first, the object itself before its children, and takes the first whose role and
// name both match. The result carries a reference of its own, so the caller releases it the same
// way whether it is the starting object or one far below.
AtspiAccessible* find(AtspiAccessible* object, const std::string& role, const std::string& name) {
  if (role_of(object) == role && name_of(object) == name) return ATSPI_ACCESSIBLE(g_object_ref(object));
  const gint count = atspi_accessible_get_child_count(object, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    if (!child) continue;
    AtspiAccessible* found = find(child, role, name);
    // The child may be released before the result is looked at: if the child is itself the match,
    // found holds a second reference to it.
    g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

int fail(const std::string& why) {
  std::cerr << why << '\n';
  return 1;
}

// Shared by the commands that act on one object: finds it, runs act on it and turns the outcome
// into an exit status. The object stays referenced until act has returned.
int with_object(AtspiAccessible* app, const std::string& role, const std::string& name,
                const std::function<bool(AtspiAccessible*, GError**)>& act) {
  AtspiAccessible* object = find(app, role, name);
  if (!object) return fail("no " + role + " \"" + name + "\"");
  GError* error = nullptr;
  const bool done = act(object, &error);
  g_object_unref(object);
  // act also returns false when the object lacks the interface it needs. No error is set then, and
  // the reason given is "refused".
  if (!done) return fail(error ? error->message : "refused");
  // Comes after anything act printed, so the output of extents is the line of four numbers and
  // then "ok".
  std::cout << "ok\n";
  return 0;
}

// Events of every application on the bus come here, so the source's application is compared by
// name and the others are dropped. The event belongs to this function, and both ways out free it.
void on_event(AtspiEvent* event, void* app_name) {
  AtspiAccessible* app = event->source ? atspi_accessible_get_application(event->source, nullptr) : nullptr;
  const bool ours = app && name_of(app) == *static_cast<std::string*>(app_name);
  if (app) g_object_unref(app);
  if (!ours) {
    g_boxed_free(ATSPI_TYPE_EVENT, event);
    return;
  }
  std::string data;
  // The value's type depends on the event. One that is not a string is printed as empty data, as
  // is a null string.
  if (G_VALUE_HOLDS_STRING(&event->any_data)) data = g_value_get_string(&event->any_data) ?: "";
  // The line is flushed at once: standard output may be a pipe, and a reader waiting for this
  // event would otherwise see it only when the buffer filled.
  std::cout << event->type << " \"" << (event->source ? name_of(event->source) : "") << "\" " << event->detail1 << " \""
            << data << "\"" << std::endl;
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// What is typed or sent has no meaning and is thrown away. A read of 0 bytes, the closed input, or
// a failed one ends the event loop and with it the program. Returning TRUE keeps the watch in
// place until then.
gboolean on_input(GIOChannel*, GIOCondition, gpointer) {
  char buffer[64];
  if (read(0, buffer, sizeof buffer) <= 0) atspi_event_quit();
  return TRUE;
}

int listen(const std::string& app_name) {
  // The callback gets a pointer to this string, which stays valid because the event loop runs
  // inside this function.
  std::string name = app_name;
  AtspiEventListener* listener = atspi_event_listener_new(on_event, &name, nullptr);
  for (const char* type : {"object:", "window:", "focus:"}) atspi_event_listener_register(listener, type, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
  // Printed after the listener has been registered for all three event classes, so whoever waits
  // for this word knows the registration calls have been made.
  std::cout << "listening" << std::endl;
  atspi_event_main();
  g_io_channel_unref(input);
  g_object_unref(listener);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  const std::string app_name = argv[2];
  // atspi_init gives 0 on success and 1 when it was already initialised. Both will do, so only
  // higher values count as failure.
  if (atspi_init() > 1) return fail("no accessibility bus");
  AtspiAccessible* app = find_app(app_name);
  if (!app) return fail("no application \"" + app_name + "\"");
  // Stays 2 for an unknown command or a wrong number of arguments. The counts include the
  // program's name: set-text with its application, role, name and text makes 6.
  int status = 2;
  if (command == "tree") {
    print_tree(app, 0);
    status = 0;
  } else if (command == "set-text" && argc == 6) {
    const std::string text = argv[5];
    // Capturing by reference is enough, since with_object calls the function before it returns and
    // does not keep it.
    status = with_object(app, argv[3], argv[4], [&](AtspiAccessible* object, GError** error) {
      AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object);
      if (!editable) return false;
      const bool done = atspi_editable_text_set_text_contents(editable, text.c_str(), error);
      g_object_unref(editable);
      return done;
    });
  } else if (command == "click" && argc == 5) {
    status = with_object(app, argv[3], argv[4], [](AtspiAccessible* object, GError** error) {
      AtspiAction* action = atspi_accessible_get_action_iface(object);
      if (!action) return false;
      const bool done = atspi_action_do_action(action, 0, error);
      g_object_unref(action);
      return done;
    });
  } else if (command == "extents" && argc == 5) {
    status = with_object(app, argv[3], argv[4], [](AtspiAccessible* object, GError** error) {
      AtspiComponent* component = atspi_accessible_get_component_iface(object);
      if (!component) return false;
      // Relative to the window's top left, so the numbers do not depend on where the window stands
      // on the screen.
      AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, error);
      g_object_unref(component);
      if (!r) return false;
      std::cout << r->x << ' ' << r->y << ' ' << r->width << ' ' << r->height << '\n';
      g_free(r);
      return true;
    });
  } else if (command == "listen") {
    status = listen(app_name);
  }
  g_object_unref(app);
  return status;
}
