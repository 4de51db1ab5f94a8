// The portal's save and open dialogs against python3-dbusmock standing in for the desktop portal
// on a session bus of the test's own. The mock answers the way the portal does: a request object
// whose Response signal carries the user's answer (here sent even before the call's reply).

#include "tirna/platform/desktop/open_dialog.hpp"
#include "tirna/platform/desktop/save_dialog.hpp"

#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "mock_bus.hpp"

namespace tirna::platform::desktop {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";

// One bus and one mock portal serve the whole suite, so an answer set by one test stays until
// portal_answers is called again for that method. Each test therefore sets its answer before it
// opens a dialog.
class PortalFileChooser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters: the bus is given the folder's path, and the environment needs the address
    // of the running bus.
    folder_ = new TempFolder;
    bus_ = new testing::MockBus(folder_->path());
    // Leads code that looks up the session bus to the test's own bus rather than the user's.
    environment_ = new ScopedEnvironment({{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}});
    ASSERT_TRUE(bus_->start_service(
        {kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser"}, kPortal));
  }
  static void TearDownTestSuite() {
    // The bus is deleted before the folder whose path it was given.
    delete bus_;
    delete environment_;
    delete folder_;
  }

  // `method` answers with `code` and, for 0, the URI `uri`.
  static void portal_answers(int code, const std::string& uri, const char* method = "SaveFile") {
    // Python that the mock runs for each call. args[2] is the options dictionary, and the
    // request's path ends in the caller's handle_token: the token 'abc' gives '.../request/t/abc'.
    // The signal goes out inside the method, before ret is returned, so a caller that subscribes
    // only after the reply would miss it. `uri` is pasted between single quotes and must not
    // contain one.
    const std::string body =
        "path = '/org/freedesktop/portal/desktop/request/t/' + args[2]['handle_token']\n"
        "self.AddObject(path, 'org.freedesktop.portal.Request', {}, [])\n"
        "results = {'uris': dbus.Array(['" + uri + "'], signature='s')} if " + std::to_string(code) +
        " == 0 else dbus.Dictionary({}, signature='sv')\n"
        "objects[path].EmitSignal('org.freedesktop.portal.Request', 'Response', 'ua{sv}', [dbus.UInt32(" +
        std::to_string(code) + "), results])\n"
        "ret = dbus.ObjectPath(path)\n";
    GError* error = nullptr;
    // The call takes over the floating parameters, so only the reply is released here. "ssa{sv}"
    // is the mocked method's input signature and "o" its output, the request's path.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_->control(), kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Mock", "AddMethod",
        g_variant_new("(sssss)", "", method, "ssa{sv}", "o", body.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr, &error);
    ASSERT_NE(reply, nullptr) << (error ? error->message : "");
    g_variant_unref(reply);
  }

  // The options of the last call of `method` the portal took.
  static GVariant* last_options(const char* method) {
    // The caller owns the returned variant and must unref it; it is null when the call failed or
    // the method was not called yet.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_->control(), kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Mock", "GetMethodCalls",
        g_variant_new("(s)", method), G_VARIANT_TYPE("(a(tav))"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << (error ? error->message : "");
    if (reply == nullptr) return nullptr;
    GVariant* calls = g_variant_get_child_value(reply, 0);
    const gsize count = g_variant_n_children(calls);
    GVariant* options = nullptr;
    if (count > 0) {
      // Each logged call is a time and an array of boxed arguments: child 1 is that array, and its
      // element 2 the options. The count check above matters because count - 1 would wrap round at
      // zero.
      GVariant* call = g_variant_get_child_value(calls, count - 1);
      GVariant* args = g_variant_get_child_value(call, 1);
      GVariant* third = g_variant_get_child_value(args, 2);
      // Unboxes the argument and returns a reference of its own, so the options outlive the
      // containers released below.
      options = g_variant_get_variant(third);
      g_variant_unref(third);
      g_variant_unref(args);
      g_variant_unref(call);
    }
    g_variant_unref(calls);
    g_variant_unref(reply);
    return options;
  }

  static inline TempFolder* folder_ = nullptr;
  static inline testing::MockBus* bus_ = nullptr;
  static inline ScopedEnvironment* environment_ = nullptr;
};

TEST_F(PortalFileChooser, TheChosenFileComesBackAsAPath) {
  portal_answers(0, "file:///tmp/some%20folder/tirna-anna.txt");
  auto dialog = portal_save_dialog();
  const auto choice = dialog->choose({"tirna-anna.txt", {{"JPEG", "jpg"}}});
  ASSERT_TRUE(choice) << choice.error().text();
  // The result has two layers: the outer tells success from failure, the inner a chosen path from
  // a cancelled dialog.
  ASSERT_TRUE(*choice);
  // The URI's %20 has to come back as a space.
  EXPECT_EQ(**choice, std::filesystem::path("/tmp/some folder/tirna-anna.txt"));
}

TEST_F(PortalFileChooser, CancellingIsNoPathAndAFailureIsAnError) {
  // Code 1 is the user's cancel: a success that holds no path.
  portal_answers(1, "");
  auto dialog = portal_save_dialog();
  const auto cancelled = dialog->choose({"x.txt", {}});
  ASSERT_TRUE(cancelled) << cancelled.error().text();
  EXPECT_FALSE(*cancelled);

  // Code 2 means that the dialog ended in some other way, which has to surface as an error and not
  // as a cancel.
  portal_answers(2, "");
  EXPECT_FALSE(dialog->choose({"x.txt", {}}));
  portal_answers(0, "https://example.org/not-a-file");
  EXPECT_FALSE(dialog->choose({"x.txt", {}})) << "only a local file can be written";
}

TEST_F(PortalFileChooser, NoPortalOnTheBusIsAnError) {
  // Names a socket that does not exist. The suite's address returns when this object is dropped at
  // the end of the test.
  ScopedEnvironment no_bus({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_->path() / "none").string()}});
  EXPECT_FALSE(portal_save_dialog()->choose({"x.txt", {}}));
}

TEST_F(PortalFileChooser, TheOpenDialogOffersItsFiltersAndGivesBackTheChosenFile) {
  portal_answers(0, "file:///tmp/pictures/me%20too.jpeg", "OpenFile");
  const auto chosen = portal_open_file({{{"image", {"png", "jpg", "jpeg"}}}});
  ASSERT_TRUE(chosen) << chosen.error().text();
  ASSERT_TRUE(*chosen);
  EXPECT_EQ(**chosen, std::filesystem::path("/tmp/pictures/me too.jpeg"));

  GVariant* options = last_options("OpenFile");
  ASSERT_NE(options, nullptr);
  // Each filter is a name with a list of (kind, pattern) pairs. Kind 0 is a glob pattern, so the
  // extension "png" has to arrive as (0, '*.png').
  GVariant* filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"));
  ASSERT_NE(filters, nullptr);
  gchar* printed = g_variant_print(filters, FALSE);
  EXPECT_STREQ(printed, "[('image', [(0, '*.png'), (0, '*.jpg'), (0, '*.jpeg')])]");
  g_free(printed);
  g_variant_unref(filters);
  g_variant_unref(options);

  portal_answers(1, "", "OpenFile");
  const auto cancelled = portal_open_file({});
  ASSERT_TRUE(cancelled) << cancelled.error().text();
  EXPECT_FALSE(*cancelled);
  options = last_options("OpenFile");
  ASSERT_NE(options, nullptr);
  // With no expected type the lookup finds the key whatever its type, so null here means that it
  // is absent.
  EXPECT_FALSE(g_variant_lookup_value(options, "filters", nullptr)) << "no filter: every file";
  g_variant_unref(options);

  portal_answers(0, "https://example.org/me.png", "OpenFile");
  EXPECT_FALSE(portal_open_file({})) << "only a local file can be read";
}

}  // namespace
}  // namespace tirna::platform::desktop
