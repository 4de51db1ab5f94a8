/*
 * Runs a keyring test by starting the test program again in a private D-Bus session, and searches
 * the Secret Service for a profile's item. Both processes call inside_keyring_session: the child
 * gets true and goes on to the test body, while the parent waits for the child, checks its outcome
 * and gets false, so the parent's caller must skip the body.
 */
#include "keyring_session.hpp"

#include <gmock/gmock.h>
#include <libsecret/secret.h>

#include "child_process.hpp"
#include "core_test_support.hpp"

namespace tirna::core::testing {
namespace {

constexpr const char* kKeyringRole = "keyring";
// Exit code 97 tells a daemon that did not start from a failing test.
constexpr const char* kKeyringSession =
    "echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 97; exec \"$@\"";

}  // namespace

bool is_keyring_child() { return is_child(kKeyringRole); }

bool inside_keyring_session() {
  if (is_keyring_child()) return true;
  TempFolder home;
  // The last "sh" becomes $0 of the script, so "$@" begins with what follows it.
  const auto outcome = run_test_in_child(current_test_name(), kKeyringRole,
                                         {"timeout", "120", "dbus-run-session", "--", "sh", "-c", kKeyringSession, "sh"},
                                         {{"HOME", home.path().string()},
                                          {"TMPDIR", home.path().string()},
                                          {"XDG_RUNTIME_DIR", home.path().string()},
                                          {"XDG_DATA_HOME", (home.path() / "data").string()},
                                          {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                          {"XDG_CACHE_HOME", (home.path() / "cache").string()}});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  // An exit code of 0 is not enough: a filter that matches no test also exits with 0.
  EXPECT_THAT(outcome.output, ::testing::HasSubstr("[  PASSED  ] 1 test.")) << outcome.output;
  return false;
}

bool keyring_holds_item_for(const std::filesystem::path& profile) {
  static const SecretSchema any_schema = {
      "any", SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"profile", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* error = nullptr;
  GList* found = secret_password_search_sync(&any_schema, SECRET_SEARCH_ALL, nullptr, &error, "profile",
                                             profile.c_str(), nullptr);
  // The message is streamed only when the check fails, so a null error is not dereferenced.
  EXPECT_EQ(error, nullptr) << error->message;
  g_clear_error(&error);
  const bool holds = found != nullptr;
  g_list_free_full(found, g_object_unref);
  return holds;
}

}  // namespace tirna::core::testing
