#pragma once
// Ann's signed-in session in a two-member group with Bob's device, and 1,000 messages Bob
// encrypted to it: the fixture of the benchmarks that decrypt a conversation's backlog.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "session_bench_support.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::bench {

inline constexpr int kBacklog = 1000;
inline const common::Uuid kAnn = *common::Uuid::parse("aaaaaaaa-0000-4000-8000-00000000000a");
inline const common::Uuid kBob = *common::Uuid::parse("bbbbbbbb-0000-4000-8000-00000000000b");

inline std::string backlog_text(int id) { return "message number " + std::to_string(id) + " of the benchmark"; }

// Ann signed in to `node` with `store` and her MLS client `mls`.
inline core::Session::SignedIn ann_signed_in(const testnode::TestNode& node, const std::filesystem::path& folder,
                                             core::Store store, crypto::mls::MlsClient mls) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  return core::Session::SignedIn{.api = core::NodeApi(node.address()),
                                 .identity = crypto::Identity::from_seed(seed),
                                 .user_id = kAnn,
                                 .username = "ann",
                                 .token = "t",
                                 .device_id = kAnn,
                                 .server_name = "testnode",
                                 .files_dir = folder / "files",
                                 .store = std::move(store),
                                 .mls = std::move(mls)};
}

struct AnnAndBob {
  // Ann's MLS client on `store`, in the group `conversation` with Bob's device on `bob_kv`.
  AnnAndBob(platform::async::Runtime& runtime, core::Store& store, MemoryKv& bob_kv, const common::Uuid& conversation)
      : conversation(conversation) {
    core::StoreKvView kv(store);
    ann_mls = must(runtime.block_on(crypto::mls::load_or_create(kv, common::as_bytes("ann@testnode"))));
    auto bob_mls = must(runtime.block_on(crypto::mls::load_or_create(bob_kv, common::as_bytes("bob@testnode"))));
    auto created = must(crypto::mls::create_group_with_members(ann_mls, conversation.octets(),
                                                                {must(crypto::mls::key_package(bob_mls))}));
    must(crypto::mls::join_group_from_welcome(bob_mls, must(crypto::mls::decode_welcome(created.welcome)),
                                              created.ratchet_tree));
    auto bob_group = must(crypto::mls::load_group(bob_mls, conversation.octets()));
    for (int id = 1; id <= kBacklog; ++id) {
      ciphertexts.push_back(must(crypto::mls::encrypt_message(bob_mls, bob_group, common::as_bytes(backlog_text(id)))));
    }
    fresh_group = crypto::mls::snapshot_storage(ann_mls, conversation.octets());
  }

  // Ann signed in to `node` with her store and MLS client, which move into the session.
  core::Session::SignedIn signed_in(const testnode::TestNode& node, const std::filesystem::path& folder,
                                    core::Store store) {
    return ann_signed_in(node, folder, std::move(store), std::move(ann_mls));
  }

  common::Uuid conversation;
  crypto::mls::MlsClient ann_mls;
  std::vector<common::Bytes> ciphertexts;
  crypto::mls::StorageSnapshot fresh_group;  // the group as before any of Bob's messages
};

}  // namespace tirna::bench
