// The store key in a real Secret Service: the test runs itself again in a child process inside a
// D-Bus session of its own with gnome-keyring's secrets component, whose login keyring is made
// with an empty password (an empty line: no input at all leaves it uncreated), and with a home
// folder of its own, so no desktop session and no real keyring is touched.

#include <gmock/gmock.h>

#include "store_test_support.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/identity.hpp"

namespace tirna::core::store_tests {
namespace {

using testing::RawDatabase;

constexpr const char* kKeyringSession =
    "echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 97; exec \"$@\"";

class SecretService : public testing::StoreTest {
 protected:
  // True in the keyring child, where the test body runs. In the parent, runs the child and checks
  // that it ran this one test and passed.
  bool inside_keyring_session() {
    if (testing::is_child("keyring")) return true;
    testing::TempFolder home;
    const auto outcome = testing::run_test_in_child(
        testing::current_test_name(), "keyring",
        {"timeout", "120", "dbus-run-session", "--", "sh", "-c", kKeyringSession, "sh"},
        {{"HOME", home.path().string()},
         {"TMPDIR", home.path().string()},
         {"XDG_RUNTIME_DIR", home.path().string()},
         {"XDG_DATA_HOME", (home.path() / "data").string()},
         {"XDG_CONFIG_HOME", (home.path() / "config").string()},
         {"XDG_CACHE_HOME", (home.path() / "cache").string()}});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_THAT(outcome.output, ::testing::HasSubstr("[  PASSED  ] 1 test.")) << outcome.output;
    return false;
  }
};

TEST_F(SecretService, KeepsOneStoreKeyPerProfileAndNoSecretInTheClear) {
  if (!inside_keyring_session()) return;
  crypto::PublicKey public_key;
  common::Bytes seed;
  {
    Store store = open_store();
    EXPECT_EQ(store.key_protection(), KeyProtection::secret_service);
    EXPECT_EQ(store.protection_note(), std::nullopt);
    StoreKvView view(store);
    public_key = run(crypto::identity::load_or_create(view)).value().public_key();
    seed = run(store.kv_get("login_signing_key")).value().value();
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "store.key"));
  EXPECT_FALSE(testing::contains(testing::file_bytes(store_file()), seed));

  // The keyring gives the same key back to the next session.
  {
    Store store = open_store();
    StoreKvView view(store);
    EXPECT_EQ(run(crypto::identity::load_or_create(view)).value().public_key(), public_key);
  }

  // Another profile has a key of its own: the first profile's sealed seed does not open there.
  testing::TempFolder other;
  const auto other_file = other.path() / kStoreFileName;
  {
    auto store = run(Store::open(other_file));
    ASSERT_TRUE(store) << store.error().text();
    EXPECT_EQ(store->key_protection(), KeyProtection::secret_service);
    ASSERT_TRUE(run(store->kv_put("login_signing_key", seed)));
  }
  const auto sealed = RawDatabase(store_file()).column("SELECT hex(value) FROM kv WHERE key = 'login_signing_key'");
  RawDatabase(other_file).execute("UPDATE kv SET value = X'" + sealed.at(0) + "' WHERE key = 'login_signing_key'");
  auto store = run(Store::open(other_file));
  ASSERT_TRUE(store);
  auto moved = run(store->kv_get("login_signing_key"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), testing::message("core-kv-get-1", {{"key", "login_signing_key"}}));
}

}  // namespace
}  // namespace tirna::core::store_tests
