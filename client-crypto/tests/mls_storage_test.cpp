/*
 * These tests cover how an MLS client's state survives in a key-value store: the byte form of a
 * whole storage map, loading or creating a profile, saving changed entries, recreating a profile
 * and rolling back one group. Most of them run the client on an in-memory store and then read that
 * store's fields directly: the named entries, the MLS map and the count of writes. Group changes
 * stay in the client's provider until save_storage writes them. A second load_or_create on the
 * same store plays the part of a restart, so checks made after it show what was stored, not what
 * the first client still held.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "tirna/crypto/mls/client.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::crypto {
namespace {

using common::Bytes;
using testing::from_hex;
using testing::MemoryKvStore;
using testing::message_text;
using testing::run;
using testing::to_hex;
namespace pm = platform::mls;

const Bytes kIdentity = Bytes{'a', 'l', 'i', 'c', 'e', '@', 'n', 'o', 'd', 'e'};
// Sixteen equal bytes each, so a group id in hex is one byte value repeated; the error text for an
// absent kGroupA further down is a1 sixteen times.
const Bytes kGroupA(16, 0xA1);
const Bytes kGroupB(16, 0xB2);

// The lambda returns by value, so the map is copied out inside the read callback and later changes
// to the provider do not show in the result.
pm::StorageMap map_of(const mls::Provider& provider) {
  return provider.read([](const pm::Storage& s) { return s.map(); });
}

// A store whose `fail_at`-th write fails (counting from 1).
MemoryKvStore failing_at(int fail_at) {
  // The count runs on across calls, so a failure strikes once: with fail_at 3, a first load that
  // writes twice succeeds and the write after it fails. Later writes go through again, which lets
  // a test retry on the same store.
  MemoryKvStore store;
  store.fail_write_at = fail_at;
  return store;
}

TEST(MlsStorageBlob, WritesEntriesAsCountThenLengthsThenBytes) {
  // An empty map is still eight bytes, the count alone; a blob shorter than that is refused.
  EXPECT_EQ(mls::serialize_storage_map({}), common::SecretBytes(8, 0));
  const common::SecretBytes one = mls::serialize_storage_map({{Bytes{'k'}, common::SecretBytes{'v'}}});
  // Count 1, key length 1, value length 1, each as eight big-endian bytes, then 6b for 'k' and 76
  // for 'v': 26 bytes in all.
  EXPECT_EQ(to_hex(Bytes(one.begin(), one.end())),
            "0000000000000001"
            "0000000000000001"
            "0000000000000001"
            "6b"
            "76");
}

TEST(MlsStorageBlob, ReadsBackWhatItWrote) {
  // The sizes cover the ends of the length fields: an empty key with an empty value, a key longer
  // than 255 bytes and a value longer than 65535.
  const pm::StorageMap map{{Bytes{1, 2}, common::SecretBytes{3}},
                           {Bytes{}, common::SecretBytes{}},
                           {Bytes(300, 7), common::SecretBytes(70000, 9)}};
  const auto blob = mls::serialize_storage_map(map);
  auto provider = mls::deserialize_storage(blob);
  ASSERT_TRUE(provider) << provider.error().text();
  EXPECT_EQ(map_of(*provider), map);
}

TEST(MlsStorageBlob, ReadsEdgeBlobs) {
  // A count of zero ignores what follows; a repeated key keeps the later value.
  auto empty = mls::deserialize_storage(from_hex("0000000000000000ffff"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(map_of(*empty).empty());
  // Both entries have the key 6b ('k'), with the values 31 ('1') and then 32 ('2'), so a count of
  // 2 leaves a map of one entry.
  auto repeated =
      mls::deserialize_storage(from_hex("0000000000000002"
                                        "0000000000000001"
                                        "0000000000000001"
                                        "6b"
                                        "31"
                                        "0000000000000001"
                                        "0000000000000001"
                                        "6b"
                                        "32"));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(map_of(*repeated), (pm::StorageMap{{Bytes{'k'}, common::SecretBytes{'2'}}}));
}

TEST(MlsStorageBlob, RefusesBlobsThatEndEarly) {
  // Adjacent literals join into one blob and a comma ends each case. In the last one both lengths
  // are 2^64 - 1: added to the 24 bytes already read they wrap round to 22 in 64 bits, so a bounds
  // check on the plain sum would let them pass.
  for (const char* hex : {
           "00000000000000",  // 7 bytes
           "0000000000000002"
           "0000000000000001"
           "0000000000000001"
           "6b76",  // one entry of two
           "0000000000000001"
           "00000000000000",  // lengths cut short
           "0000000000000001"
           "0000000000000002"
           "0000000000000000"
           "6b",  // key runs past the end
           "0000000000000001"
           "0000000000000001"
           "0000000000000002"
           "6b76",  // value runs past the end
           "0000000000000001"
           "ffffffffffffffff"
           "ffffffffffffffff",  // huge lengths
       }) {
    auto provider = mls::deserialize_storage(from_hex(hex));
    ASSERT_FALSE(provider) << hex;
    // Every kind of truncation gives the same text, so callers cannot tell from it which field was
    // cut.
    EXPECT_EQ(provider.error().text(), "failed to fill whole buffer") << hex;
  }
}

TEST(MlsClientLoad, CreatesASignerOnceAndLoadsItAgain) {
  MemoryKvStore store;
  auto first = run(mls::load_or_create(store, kIdentity));
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(mls::signer_public_key(*first).size(), 32u);
  // The public key is kept as a named entry beside the MLS map. Later loads depend on it to find
  // the signer, as the tests with one of the two missing show.
  EXPECT_EQ(store.entries.at("mls_signer_pubkey"), mls::signer_public_key(*first));
  EXPECT_EQ(store.mls, map_of(first->provider));
  // A new profile goes straight into separate entries; the single-blob entry belongs only to the
  // earlier form.
  EXPECT_FALSE(store.entries.contains("mls_storage"));
  EXPECT_EQ(first->credential.identity, kIdentity);

  auto second = run(mls::load_or_create(store, kIdentity));
  ASSERT_TRUE(second) << second.error().text();
  // A newly generated signer would have another key, so equal keys mean the second load found the
  // stored one.
  EXPECT_EQ(mls::signer_public_key(*second), mls::signer_public_key(*first));
}

TEST(MlsClientLoad, PassesStoreErrorsAndBadBlobsOn) {
  MemoryKvStore failing;
  failing.fail_get = true;
  EXPECT_EQ(run(mls::load_or_create(failing, kIdentity)).error().text(), "store: get failed");

  MemoryKvStore broken;
  // Two bytes cannot hold the eight-byte count, so the load fails with the same text as reading
  // the blob directly.
  broken.entries["mls_storage"] = from_hex("0000");
  EXPECT_EQ(run(mls::load_or_create(broken, kIdentity)).error().text(), "failed to fill whole buffer");

  MemoryKvStore unwritable;
  unwritable.fail_put = true;
  EXPECT_EQ(run(mls::load_or_create(unwritable, kIdentity)).error().text(), "store: put failed");
}

TEST(MlsClientLoad, PublicKeyWithoutItsSignerIsNotFound) {
  MemoryKvStore store;
  // The entry names a signer that the empty MLS map does not hold. The load reports this instead
  // of generating a signer, which would change the member's key without notice.
  store.entries["mls_signer_pubkey"] = Bytes(32, 1);
  auto client = run(mls::load_or_create(store, kIdentity));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().text(), message_text("crypto-mls-load-or-create-1"));
}

TEST(MlsClientLoad, StorageWithoutPublicKeyGetsANewSignerAndKeepsItsGroups) {
  MemoryKvStore store;
  {
    auto client = run(mls::load_or_create(store, kIdentity));
    ASSERT_TRUE(client);
    ASSERT_TRUE(mls::create_empty_group(*client, kGroupA));
    // Without this save the group would exist only in the client that ends with this scope, and
    // the later loads could not find it.
    ASSERT_TRUE(run(mls::save_storage(*client, store)));
  }
  const Bytes old_key = store.entries.at("mls_signer_pubkey");
  // The reverse of the case above: the map still holds the old signer and the group, but nothing
  // says which public key is in use.
  store.entries.erase("mls_signer_pubkey");

  auto client = run(mls::load_or_create(store, kIdentity));
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_NE(mls::signer_public_key(*client), old_key);
  EXPECT_EQ(store.entries.at("mls_signer_pubkey"), mls::signer_public_key(*client));
  EXPECT_TRUE(mls::load_group(*client, kGroupA));
  // The client above may hold the group in memory; loading once more shows that the repaired
  // profile in the store has it too.
  auto again = run(mls::load_or_create(store, kIdentity));
  ASSERT_TRUE(again);
  EXPECT_TRUE(mls::load_group(*again, kGroupA));
}

// Whichever write fails, the next load of the profile succeeds.
TEST(MlsClientLoad, AFailedWriteNeverLeavesAnUnloadableProfile) {
  // A new profile takes two writes, so these values fail the first and then the second.
  for (int fail_at : {1, 2}) {
    MemoryKvStore store = failing_at(fail_at);
    EXPECT_FALSE(run(mls::load_or_create(store, kIdentity))) << fail_at;
    auto loaded = run(mls::load_or_create(store, kIdentity));
    EXPECT_TRUE(loaded) << fail_at << ": " << loaded.error().text();
  }
  // Recreating writes four times after the two writes of the first load.
  for (int fail_at : {3, 4, 5, 6}) {
    MemoryKvStore store = failing_at(fail_at);
    ASSERT_TRUE(run(mls::load_or_create(store, kIdentity)));
    EXPECT_FALSE(run(mls::recreate(store, kIdentity))) << fail_at;
    // Depending on the write that failed, the store may hold the old profile or the new one. Only
    // the fact that it loads is checked, not which signer comes back.
    auto loaded = run(mls::load_or_create(store, kIdentity));
    EXPECT_TRUE(loaded) << fail_at << ": " << loaded.error().text();
  }
}

// A profile of the earlier form holds the whole map as one blob: the first load moves it into the
// entries, whichever write of the move fails first, and later loads read the entries.
TEST(MlsClientLoad, MovesAWholeStorageBlobIntoEntries) {
  MemoryKvStore earlier;
  auto maker = run(mls::load_or_create(earlier, kIdentity)).value();
  ASSERT_TRUE(mls::create_empty_group(maker, kGroupA));
  ASSERT_TRUE(mls::key_package(maker));
  const pm::StorageMap state = map_of(maker.provider);
  const auto blob = mls::serialize_storage(maker);
  // Turns the store back into the earlier form: the entries go and the blob takes their place. The
  // public key entry stays, so the load has to find its signer inside the blob.
  earlier.mls.clear();
  earlier.entries["mls_storage"] = Bytes(blob.begin(), blob.end());

  // Writes count from 1, so 0 fails none; 1 and 2 break the move off at its first and second
  // write.
  for (int fail_at : {0, 1, 2}) {
    MemoryKvStore store = earlier;
    // The copy brings along the writes made while the profile was built. Without the reset,
    // fail_at would not count from the start of the move.
    store.puts = 0;
    store.fail_write_at = fail_at;
    if (fail_at != 0) {
      EXPECT_FALSE(run(mls::load_or_create(store, kIdentity))) << fail_at;
    }
    store.fail_write_at = 0;
    // After a failed attempt this load must finish the move from whatever that attempt left
    // behind, and end in the same state as the run without a failure.
    auto moved = run(mls::load_or_create(store, kIdentity));
    ASSERT_TRUE(moved) << fail_at << ": " << moved.error().text();
    EXPECT_EQ(map_of(moved->provider), state) << fail_at;
    EXPECT_EQ(store.mls, state) << fail_at;
    // The entry is emptied, not erased: at() would throw if it were gone. A load must therefore
    // take an empty value as having no blob to move.
    EXPECT_TRUE(store.entries.at("mls_storage").empty()) << fail_at;
    EXPECT_EQ(mls::signer_public_key(*moved), mls::signer_public_key(maker));

    const int writes = store.puts;
    auto again = run(mls::load_or_create(store, kIdentity));
    ASSERT_TRUE(again);
    EXPECT_TRUE(mls::load_group(*again, kGroupA));
    EXPECT_EQ(store.puts, writes) << "a load of the entries writes nothing";
  }
}

// A save writes the entries that changed since the last one, or nothing; an entry changed again
// after it was handed out for writing stays to be saved.
TEST(MlsClientSave, WritesOnlyTheChangedEntries) {
  MemoryKvStore store;
  auto client = run(mls::load_or_create(store, kIdentity)).value();
  // Writes made by the load itself; the checks below count on from here.
  const int after_load = store.puts;
  ASSERT_TRUE(run(mls::save_storage(client, store)));
  EXPECT_EQ(store.puts, after_load);

  auto a = mls::create_empty_group(client, kGroupA).value();
  ASSERT_TRUE(mls::create_empty_group(client, kGroupB));
  EXPECT_EQ(mls::unsaved_entries(client).size(), 2u) << "the groups; the signer written again is unchanged";
  ASSERT_TRUE(run(mls::save_storage(client, store)));
  // Two changed entries cost one write, so a save hands the store its changes as one batch.
  EXPECT_EQ(store.puts, after_load + 1);
  EXPECT_EQ(store.mls, map_of(client.provider));
  EXPECT_TRUE(mls::unsaved_entries(client).empty());

  // Encrypting moves the group's state forward, so kGroupA's entry alone becomes unsaved. Saving
  // matters here: a reload from the older state would go back to message keys already used.
  ASSERT_TRUE(mls::encrypt_message(client, a, Bytes{'x'}));
  const auto handed_out = mls::unsaved_entries(client);
  ASSERT_EQ(handed_out.size(), 1u);
  EXPECT_EQ(handed_out[0].key, pm::storage_key(pm::StorageKind::group, kGroupA));
  ASSERT_TRUE(mls::encrypt_message(client, a, Bytes{'y'}));
  // The batch holds the state after 'x', while the entry has since moved on with 'y'. Marking must
  // compare contents and not only keys, or the second change would never be written.
  mls::mark_saved(client, handed_out);
  EXPECT_EQ(mls::unsaved_entries(client).size(), 1u);

  mls::delete_group(client, kGroupB);
  const auto deleted = mls::unsaved_entries(client);
  // The removal of kGroupB, and kGroupA's entry still waiting from the second message.
  ASSERT_EQ(deleted.size(), 2u);
  ASSERT_TRUE(run(mls::save_storage(client, store)));
  // Equal maps also show that a removal reaches the store; otherwise kGroupB would still be there.
  EXPECT_EQ(store.mls, map_of(client.provider));
  EXPECT_TRUE(mls::unsaved_entries(client).empty());
}

TEST(MlsClientRecreate, ReplacesSignerAndDropsGroups) {
  MemoryKvStore store;
  auto old = run(mls::load_or_create(store, kIdentity));
  ASSERT_TRUE(old);
  ASSERT_TRUE(mls::create_empty_group(*old, kGroupA));
  // The group has to be in the store first, or its absence after the reload would say nothing
  // about recreate.
  ASSERT_TRUE(run(mls::save_storage(*old, store)));

  auto fresh = run(mls::recreate(store, kIdentity));
  ASSERT_TRUE(fresh) << fresh.error().text();
  EXPECT_NE(mls::signer_public_key(*fresh), mls::signer_public_key(*old));
  EXPECT_EQ(store.entries.at("mls_signer_pubkey"), mls::signer_public_key(*fresh));
  EXPECT_FALSE(mls::load_group(*fresh, kGroupA));
  auto reloaded = run(mls::load_or_create(store, kIdentity));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(mls::signer_public_key(*reloaded), mls::signer_public_key(*fresh));
  EXPECT_FALSE(mls::load_group(*reloaded, kGroupA));
}

TEST(MlsClientSnapshot, RestoringPutsBackOneGroupAndKeepsTheOthers) {
  MemoryKvStore store;
  auto client = run(mls::load_or_create(store, kIdentity));
  ASSERT_TRUE(client);
  auto a = mls::create_empty_group(*client, kGroupA);
  auto b = mls::create_empty_group(*client, kGroupB);
  ASSERT_TRUE(a && b);
  // A key exported at epoch 0 serves as a fingerprint of the group's secrets, to compare after the
  // restore.
  const auto a_at_snapshot = mls::export_sframe_key(*client, *a, Bytes{1}).value();

  auto snapshot = mls::snapshot_storage(*client, kGroupA);
  // Another member's key package joins both groups after the snapshot.
  MemoryKvStore bob_store;
  auto bob = run(mls::load_or_create(bob_store, Bytes{'b', '@', 'n'}));
  ASSERT_TRUE(bob);
  auto for_a = mls::key_package(*bob);
  auto for_b = mls::key_package(*bob);
  ASSERT_TRUE(for_a && for_b);
  ASSERT_TRUE(mls::add_members_to_group(*client, *a, {*for_a}));
  ASSERT_TRUE(mls::add_members_to_group(*client, *b, {*for_b}));
  // Made after the snapshot and tied to neither group, so the restore must leave it in place.
  auto own_package = mls::key_package(*client);
  ASSERT_TRUE(own_package);
  const auto entries_before_restore = map_of(client->provider).size();

  mls::restore_storage(*client, std::move(snapshot));
  // The restored state has to count as a change, or this save would leave the store's older copy
  // of kGroupA untouched.
  ASSERT_TRUE(run(mls::save_storage(*client, store)));
  auto reloaded = run(mls::load_or_create(store, kIdentity));
  ASSERT_TRUE(reloaded);
  auto a_again = mls::load_group(*reloaded, kGroupA);
  auto b_again = mls::load_group(*reloaded, kGroupB);
  ASSERT_TRUE(a_again && b_again);
  // Adding a member moved both groups from epoch 0 to 1; the restore takes kGroupA back to 0 and
  // leaves kGroupB at 1.
  EXPECT_EQ(a_again->epoch(), 0u);
  EXPECT_EQ(mls::export_sframe_key(*reloaded, *a_again, Bytes{1}).value(), a_at_snapshot);
  EXPECT_EQ(b_again->epoch(), 1u);
  // kGroupA's entry is replaced, not removed, and the later key package stays, so the number of
  // entries is the same as before the restore.
  EXPECT_EQ(map_of(reloaded->provider).size(), entries_before_restore);
}

TEST(MlsClientSnapshot, RestoringASnapshotOfAnAbsentGroupRemovesIt) {
  MemoryKvStore store;
  auto client = run(mls::load_or_create(store, kIdentity));
  ASSERT_TRUE(client);
  // The snapshot records that the group is absent, so restoring it deletes the group created in
  // between.
  auto snapshot = mls::snapshot_storage(*client, kGroupA);
  ASSERT_TRUE(mls::create_empty_group(*client, kGroupA));
  mls::restore_storage(*client, std::move(snapshot));
  auto loaded = mls::load_group(*client, kGroupA);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(),
            message_text("crypto-mls-load-group-2", {{"hex_encode", "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1"}}));
}

TEST(MlsCredential, UsernameOfAnIdentityOnTheHost) {
  struct Case {
    std::string identity;
    std::optional<std::string> name;
  };
  for (const Case& c : std::vector<Case>{
           {"alice@node.example", "alice"},
           {"alice@NODE.Example", "alice"},
           {"alice@other.example", std::nullopt},
           {"alice", std::nullopt},
           {"a@b@node.example", "a@b"},
           {"\xff"
            "alice@node.example",
            std::nullopt},
       }) {
    EXPECT_EQ(mls::credential_username(common::as_bytes(c.identity), "node.example"), c.name) << c.identity;
  }
}

}  // namespace
}  // namespace tirna::crypto
