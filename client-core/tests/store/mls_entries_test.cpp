// The MLS state as the store keeps it: one sealed row per entry. A profile written while the state
// was one blob (tests/store/data/mls-blob-profile, made by the code of that time) is moved into the
// rows at its first load, and every group and key package in it works afterwards.

#include <fstream>

#include "store_test_support.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core::store_tests {
namespace {

namespace mls = crypto::mls;
using testing::RawDatabase;

const std::filesystem::path kProfile = std::filesystem::path(TIRNA_STORE_TEST_DATA) / "mls-blob-profile";
const common::Uuid kGroupA = *common::Uuid::parse("a0000000-0000-4000-8000-00000000000a");
const common::Uuid kGroupB = *common::Uuid::parse("b0000000-0000-4000-8000-00000000000b");
const common::Uuid kGroupC = *common::Uuid::parse("c0000000-0000-4000-8000-00000000000c");
constexpr std::string_view kAnn = "ann@testnode";
constexpr std::string_view kFirstState = "the state of the first group, key material";
constexpr std::string_view kSecondState = "the state of the second group, key material";

common::SecretBytes secret(std::string_view text) { return common::SecretBytes(text.begin(), text.end()); }

common::Bytes peer_file(std::string_view name) { return testing::file_bytes(kProfile / "peer" / name); }

class MlsEntries : public testing::StoreTest {
 protected:
  void copy_profile() {
    for (const char* name : {"store.sqlite", "store.key"}) {
      std::filesystem::copy_file(kProfile / "profile" / name, folder_.path() / name);
    }
  }
  mls::MlsClient load(Store& store) {
    StoreKvView view(store);
    auto client = run(mls::load_or_create(view, common::as_bytes(kAnn)));
    EXPECT_TRUE(client) << client.error().text();
    return std::move(*client);
  }
  // The text Bob's message `file` decrypts to in `group`.
  std::string read(mls::MlsClient& client, const common::Uuid& group_id, std::string_view file) {
    auto group = mls::load_group(client, group_id.octets());
    if (!group) return "no group: " + group.error().text();
    auto incoming = mls::process_incoming(client, *group, peer_file(file));
    if (!incoming) return "not processed: " + incoming.error().text();
    const auto* data = std::get_if<mls::IncomingMessage::Application>(&incoming->content);
    return data ? std::string(data->data.begin(), data->data.end()) : "not an application message";
  }
  std::int64_t rows() { return RawDatabase(store_file()).integer("SELECT count(*) FROM mls_entries"); }
};

TEST_F(MlsEntries, AProfileOfTheWholeBlobIsMovedIntoRowsAtItsFirstLoad) {
  copy_profile();
  {
    Store store = open_store();
    mls::MlsClient ann = load(store);
    EXPECT_EQ(mls::signer_public_key(ann), peer_file("ann-signer.pub"));
    EXPECT_EQ(run(store.kv_get(mls::kStorageKey)).value(), common::Bytes{});
    EXPECT_GT(rows(), 0);

    EXPECT_EQ(read(ann, kGroupA, "a-1.mls"), "a1 after the upgrade");
    EXPECT_EQ(read(ann, kGroupB, "b-1.mls"), "b1 after the upgrade");
    // The key package's private keys came along: its Welcome opens.
    auto welcome = mls::decode_welcome(peer_file("c.welcome"));
    ASSERT_TRUE(welcome);
    auto joined = mls::join_group_from_welcome(ann, std::move(*welcome), peer_file("c.tree"));
    EXPECT_TRUE(joined) << joined.error().text();
    StoreKvView view(store);
    ASSERT_TRUE(run(mls::save_storage(ann, view)));
  }
  // Loaded again, from the rows alone.
  Store store = open_store();
  mls::MlsClient ann = load(store);
  EXPECT_EQ(read(ann, kGroupA, "a-2.mls"), "a2 after reopening");
  EXPECT_TRUE(mls::load_group(ann, kGroupC.octets()));
}

// Each row opens only under the store key and only as the entry it was written for.
TEST_F(MlsEntries, ARowChangedOrMovedDoesNotOpen) {
  {
    Store store = open_store();
    const std::vector<crypto::MlsEntry> entries = {{{4, 1}, secret(kFirstState)}, {{4, 2}, secret(kSecondState)}};
    ASSERT_TRUE(run(store.put_mls_entries(entries, crypto::MlsEntriesWrite::whole_state)));
  }
  const auto file = testing::file_bytes(store_file());
  EXPECT_FALSE(testing::contains(file, common::as_bytes(kSecondState)));
  RawDatabase(store_file()).execute("UPDATE mls_entries SET value = (SELECT value FROM mls_entries WHERE key = X'0402') "
                                    "WHERE key = X'0401'");
  Store store = open_store();
  auto read = run(store.mls_entries());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), testing::message("core-kv-get-1", {{"key", "mls_entries:0401"}}));
}

}  // namespace
}  // namespace tirna::core::store_tests
