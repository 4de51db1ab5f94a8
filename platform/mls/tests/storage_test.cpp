#include "tirna/platform/mls/storage.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tirna::platform::mls {
namespace {

using testing::plain;

TEST(Storage, KeepsKeysUnderTheirPublicKeyAndRestoresSnapshots) {
  Storage storage;
  const auto signer = *generate_signature_key_pair();
  storage.put_signature_key_pair(signer);
  storage.put_hpke_private_key(Bytes{1, 2}, Bytes{3, 4});

  const StorageMap snapshot = storage.map();
  auto found = storage.signature_key_pair(signer.public_key);
  ASSERT_TRUE(found);
  EXPECT_EQ(plain(found->private_key), plain(signer.private_key));
  EXPECT_FALSE(storage.signature_key_pair(Bytes(32, 0)));
  EXPECT_EQ(plain(*storage.hpke_private_key(Bytes{1, 2})), (Bytes{3, 4}));
  // The two kinds do not see each other's entries.
  EXPECT_FALSE(storage.hpke_private_key(signer.public_key));

  storage.erase_hpke_private_key(Bytes{1, 2});
  EXPECT_FALSE(storage.hpke_private_key(Bytes{1, 2}));
  storage.replace(snapshot);
  EXPECT_TRUE(storage.hpke_private_key(Bytes{1, 2}));
  EXPECT_EQ(storage.map(), snapshot);
}

}  // namespace
}  // namespace tirna::platform::mls
