// Secrets at rest with the key file (no session bus in this process): the cryptography library's
// state through the store's key-value view never reaches the file in the clear, and a sealed
// value that was changed, moved or read under another key is an error.

#include <sys/stat.h>

#include <fstream>

#include "store_test_support.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/crypto/mls/client.hpp"

namespace tirna::core::store_tests {
namespace {

using testing::RawDatabase;

// Reaches the kv table through a direct SQLite connection next to the store, so a test can see the
// stored bytes as they lie in the file and put others in their place.
class StoreSealing : public testing::StoreTest {
 protected:
  std::filesystem::path key_file() const { return folder_.path() / "store.key"; }

  // Puts `bytes` in place of the stored value of `key`, bypassing the store.
  void overwrite_raw(std::string_view key, common::ByteView bytes) {
    // The value goes in as a blob literal built from hex, so zero bytes and quotes arrive
    // unchanged. The key is spliced into the text as it stands and must hold no single quote.
    // UPDATE touches an existing row only, so the key must have been put through the store before.
    RawDatabase(store_file()).execute("UPDATE kv SET value = X'" + common::to_hex(bytes) + "' WHERE key = '" +
                                      std::string(key) + "'");
  }
  common::Bytes raw_value(std::string_view key) {
    // The blob travels as hex text and is decoded again below. The key must already have a row,
    // since the first result is taken.
    const auto hex =
        RawDatabase(store_file()).column("SELECT hex(value) FROM kv WHERE key = '" + std::string(key) + "'");
    return common::from_hex(hex.at(0)).value();
  }
};

TEST_F(StoreSealing, TheLibraryStateIsNeverInTheFileInTheClear) {
  const std::string request = R"({"device_id":"d1","private":"a2V5LWJ5dGVz"})";
  crypto::PublicKey public_key;
  common::Bytes signer_key;
  common::Bytes seed;
  common::Bytes mls_private_key;
  {
    // The store lives only inside this block, so it is closed before the test reads the database
    // file below.
    Store store = open_store();
    StoreKvView view(store);
    public_key = run(crypto::identity::load_or_create(view)).value().public_key();
    const auto client = run(crypto::mls::load_or_create(view, common::as_bytes("alice@node.example"))).value();
    signer_key = crypto::mls::signer_public_key(client);
    mls_private_key.assign(client.signer.private_key.begin(), client.signer.private_key.end());
    ASSERT_TRUE(run(store.kv_put("history_transfer_request", common::as_bytes(request))));
    ASSERT_TRUE(run(store.kv_put("device_id", common::as_bytes("device-42"))));
    // The store hands the seed back opened, so the search in the file looks for the plain bytes
    // and not for their sealed form.
    seed = run(store.kv_get("login_signing_key")).value().value();

    EXPECT_EQ(store.key_protection(), KeyProtection::key_file);
    EXPECT_EQ(store.protection_note(), testing::message("core-protection-note-1"));
  }
  const auto file = testing::file_bytes(store_file());
  // contains() reports false for an empty needle, so without this check an empty seed would pass
  // the next expectation.
  ASSERT_EQ(seed.size(), 32u);
  EXPECT_FALSE(testing::contains(file, seed));
  EXPECT_FALSE(testing::contains(file, mls_private_key));
  EXPECT_FALSE(testing::contains(file, common::as_bytes(request)));
  // Unlike the entries above, device_id is stored as it is. Finding it also shows that the file
  // was really read: over an empty buffer the three negative checks would pass as well.
  EXPECT_TRUE(testing::contains(file, common::as_bytes("device-42")));
  EXPECT_TRUE(testing::contains(file, signer_key)) << "mls_signer_pubkey is no secret and stays plain";

  struct stat status {};
  ASSERT_EQ(::stat(key_file().c_str(), &status), 0);
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so
  // 0600 means read and write for the owner and nothing else.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_size, 32);

  // A new session loads the same identity and MLS signer back through the view.
  Store store = open_store();
  StoreKvView view(store);
  EXPECT_EQ(run(crypto::identity::load_or_create(view)).value().public_key(), public_key);
  const auto client = run(crypto::mls::load_or_create(view, common::as_bytes("alice@node.example"))).value();
  EXPECT_EQ(crypto::mls::signer_public_key(client), signer_key);
}

TEST_F(StoreSealing, AChangedOrMovedSealedValueIsAnErrorNeverAValue) {
  {
    Store store = open_store();
    ASSERT_TRUE(run(store.kv_put("mls_storage", common::as_bytes("the whole MLS state"))));
    ASSERT_TRUE(run(store.kv_put("login_signing_key", common::Bytes(32, 7))));
  }
  // Both values are sealed under the same store key but for different entries. That makes the last
  // case below a test of the binding between a value and its entry name, not of the key.
  const common::Bytes sealed = raw_value("mls_storage");
  const common::Bytes other_secret = raw_value("login_signing_key");
  struct Case {
    std::string what;
    common::Bytes stored;
  };
  // Works on a fresh copy each time, so a case differs from the good value in one bit only. XOR
  // with 1 always changes the byte, for example 0x07 becomes 0x06.
  auto flipped = [&](std::size_t at) {
    common::Bytes bytes = sealed;
    bytes.at(at) ^= 0x01;
    return bytes;
  };
  // The offsets follow the layout of a sealed value, with the label first and the tag last.
  // Cutting short keeps offsets 0 to 29, so that value ends before the ciphertext byte at 50 and
  // has lost its tag. If the layout changes, the offsets must move with it or the case names no
  // longer fit.
  const std::vector<Case> cases = {
      {"label byte", flipped(0)},
      {"nonce byte", flipped(20)},
      {"ciphertext byte", flipped(50)},
      {"tag byte", flipped(sealed.size() - 1)},
      {"cut short", common::Bytes(sealed.begin(), sealed.begin() + 30)},
      {"plain value", common::Bytes{'p', 'l', 'a', 'i', 'n'}},
      {"another entry's sealed value", other_secret},
  };
  for (const Case& c : cases) {
    // The whole value is replaced in each round, so the cases do not add up, and a newly opened
    // store does the reading.
    overwrite_raw("mls_storage", c.stored);
    Store store = open_store();
    auto read = run(store.kv_get("mls_storage"));
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().text(), testing::message("core-kv-get-1", {{"key", "mls_storage"}})) << c.what;
  }
  // The untouched bytes go back by the same raw route and open again, which shows that the
  // failures came from the changed bytes and not from writing around the store.
  overwrite_raw("mls_storage", sealed);
  Store store = open_store();
  EXPECT_EQ(run(store.kv_get("mls_storage")).value(), common::Bytes(common::as_bytes("the whole MLS state").begin(),
                                                                   common::as_bytes("the whole MLS state").end()));
}

TEST_F(StoreSealing, AnotherKeyOpensNoSecret) {
  {
    Store store = open_store();
    ASSERT_TRUE(run(store.kv_put("login_signing_key", common::Bytes(32, 9))));
    ASSERT_TRUE(run(store.kv_put("device_id", common::as_bytes("device-1"))));
  }
  // The replacement has the right length of 32 bytes, so the store still opens. The wrong key
  // shows only when a sealed value is read, while the plain device_id stays readable.
  std::filesystem::remove(key_file());
  { std::ofstream(key_file(), std::ios::binary) << std::string(32, 'k'); }
  Store store = open_store();
  auto secret = run(store.kv_get("login_signing_key"));
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().text(), testing::message("core-kv-get-1", {{"key", "login_signing_key"}}));
  EXPECT_EQ(run(store.kv_get("device_id")).value(), common::Bytes({'d', 'e', 'v', 'i', 'c', 'e', '-', '1'}));
}

TEST_F(StoreSealing, ASealedProfileWithoutItsKeyDoesNotOpen) {
  // The returned store is dropped at once; the call is there to create the database file and its
  // key.
  open_store();
  std::filesystem::remove(key_file());
  // Store::open is called directly because open_store() throws when the store does not open, and
  // here the error itself is checked.
  auto missing = run(Store::open(store_file()));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), testing::message("core-store-key-4"));
  EXPECT_FALSE(std::filesystem::exists(key_file())) << "no new key may replace the lost one";

  { std::ofstream(key_file(), std::ios::binary) << std::string(31, 'k'); }
  // A key of 31 bytes, one short of 32, is reported with a different message from a missing key.
  auto damaged = run(Store::open(store_file()));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text(), testing::message("core-store-key-2"));
}

}  // namespace
}  // namespace tirna::core::store_tests
