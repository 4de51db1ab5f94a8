// The store key in a real Secret Service (keyring_session.hpp).

#include <gmock/gmock.h>

#include "keyring_session.hpp"
#include "store_test_support.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/identity.hpp"

namespace tirna::core::store_tests {
namespace {

using testing::RawDatabase;

class SecretService : public testing::StoreTest {};

TEST_F(SecretService, KeepsOneStoreKeyPerProfileAndNoSecretInTheClear) {
  // Outside a keyring session the test ends here and checks nothing.
  if (!testing::inside_keyring_session()) return;
  crypto::PublicKey public_key;
  common::Bytes seed;
  {
    Store store = open_store();
    EXPECT_EQ(store.key_protection(), KeyProtection::secret_service);
    // The key file comes with a note about its protection; the Secret Service has none to show.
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
    // The same seed is put under the same name first, which creates the row that the UPDATE below
    // needs. Entry name and plain value are then equal in both profiles, so only the store key can
    // make the moved value fail.
    ASSERT_TRUE(run(store->kv_put("login_signing_key", seed)));
  }
  // The hex text read here goes straight into a blob literal, so the sealed bytes move to the
  // other file unchanged.
  const auto sealed = RawDatabase(store_file()).column("SELECT hex(value) FROM kv WHERE key = 'login_signing_key'");
  RawDatabase(other_file).execute("UPDATE kv SET value = X'" + sealed.at(0) + "' WHERE key = 'login_signing_key'");
  auto store = run(Store::open(other_file));
  ASSERT_TRUE(store);
  auto moved = run(store->kv_get("login_signing_key"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), testing::message("core-kv-get-1", {{"key", "login_signing_key"}}));
}

TEST_F(SecretService, AForgottenStoreKeyLeavesTheKeyringAndOtherProfilesKeepTheirs) {
  if (!testing::inside_keyring_session()) return;
  testing::TempFolder other;
  // Both stores are opened only so that each profile gets its item in the keyring; neither is kept
  // open.
  open_store();
  ASSERT_TRUE(run(Store::open(other.path() / kStoreFileName)));
  // Without this check the one after forgetting could pass because no item had ever been there.
  ASSERT_TRUE(testing::keyring_holds_item_for(folder_.path()));

  // The key is found by the profile folder, so no open store is needed and the item of the other
  // folder must survive.
  ASSERT_TRUE(forget_store_key(folder_.path(), KeyProtection::secret_service));
  EXPECT_FALSE(testing::keyring_holds_item_for(folder_.path()));
  EXPECT_TRUE(testing::keyring_holds_item_for(other.path()));
  // Nothing left to forget is no failure.
  EXPECT_TRUE(forget_store_key(folder_.path(), KeyProtection::secret_service));
}

}  // namespace
}  // namespace tirna::core::store_tests
