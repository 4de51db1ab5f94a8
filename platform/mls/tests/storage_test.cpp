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

// An entry counts as changed when its value is new, different or gone, and stays so until marked
// saved; writing the same value again, or erasing what is not there, changes nothing.
TEST(Storage, NotesWhichEntriesChanged) {
  Storage storage;
  const Bytes group_key = storage_key(StorageKind::group, Bytes{7});
  const Bytes package_key = storage_key(StorageKind::key_package, Bytes{8});
  storage.put_group(Bytes{7}, SecretBytes{1});
  storage.put_key_package(Bytes{8}, Bytes{2});
  EXPECT_EQ(storage.changed(), (std::set<Bytes>{group_key, package_key}));
  storage.mark_saved(group_key);
  storage.mark_saved(package_key);

  storage.put_group(Bytes{7}, SecretBytes{1});
  storage.erase_key_package(Bytes{9});
  storage.erase_hpke_private_key(Bytes{9});
  EXPECT_TRUE(storage.changed().empty());

  storage.put_group(Bytes{7}, SecretBytes{3});
  EXPECT_EQ(storage.changed(), (std::set<Bytes>{group_key}));
  storage.mark_saved(group_key);
  storage.erase_group(Bytes{7});
  EXPECT_EQ(storage.changed(), (std::set<Bytes>{group_key}));
  storage.mark_saved(group_key);

  // Putting back a whole map changes the entries that differ from it, and only those.
  const Bytes hpke_key = storage_key(StorageKind::hpke_private_key, Bytes{5});
  storage.replace({{package_key, SecretBytes{2}}, {hpke_key, SecretBytes{6}}});
  EXPECT_EQ(storage.changed(), (std::set<Bytes>{hpke_key}));
  storage.mark_saved(hpke_key);
  storage.replace({{hpke_key, SecretBytes{6}}});
  EXPECT_EQ(storage.changed(), (std::set<Bytes>{package_key}));
}

}  // namespace
}  // namespace tirna::platform::mls
