// Fetching 1,000 queued messages of one conversation through the session (the request to the
// node, decryption, the history rows and the last-seen id in the store) beside its floor: the MLS
// layer decrypting the same 1,000 messages in a loop. The fetch's "ratio" counter is the one over
// the other: the price of the requests, the sender and store work and the awaits around the
// decryption.
//
// The node is the in-process test node answering with a canned reply, so the request costs one
// loopback exchange; the store is a real SQLite file in the temporary folder (TMPDIR).

#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ann_and_bob.hpp"
#include "tirna/common/link.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

using namespace tirna;
using bench::MemoryKv;
using bench::kAnn;
using bench::kBob;
using bench::must;
using bench::time_of;
using platform::async::Task;
namespace mls = crypto::mls;

const common::Uuid kConversation = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000b1");

// Ann's session on a profile of its own, in a group with Bob's device, and the node's canned
// list of Bob's 1,000 messages in that group.
struct Fixture {
  Fixture() {
    auto store = must(runtime.block_on(core::Store::open(folder.path() / core::kStoreFileName)));
    ann_and_bob.emplace(runtime, store, bob_kv, kConversation);
    nlohmann::json listed = nlohmann::json::array();
    for (std::size_t i = 0; i < ann_and_bob->ciphertexts.size(); ++i) {
      listed.push_back({{"id", i + 1},
                        {"sender_user_id", kBob.to_string()},
                        {"ciphertext", core::to_b64(ann_and_bob->ciphertexts[i])},
                        {"created_at", "2023-11-14T22:13:20Z"}});
    }
    const std::string path = "/v1/conversations/" + kConversation.to_string();
    node.set_reply(path + "/messages", {.body = listed.dump()});
    node.set_reply(path + "/members",
                   {.body = nlohmann::json::array({{{"user_id", kAnn.to_string()}, {"username", "ann"}, {"role", "owner"}},
                                                   {{"user_id", kBob.to_string()}, {"username", "bob"}, {"role", "member"}}})
                                .dump()});
    must(runtime.block_on(store.upsert_conversation(kConversation.to_string(), "bob")));
    session = std::make_unique<core::Session>(ann_and_bob->signed_in(node, folder.path(), std::move(store)));
  }
  ~Fixture() { session.reset(); }
  // The group as before any of the messages, and the conversation as never fetched.
  void reset() {
    auto held = must(runtime.block_on(session->lock_mls()));
    mls::restore_storage(session->mls(held), ann_and_bob->fresh_group);
    const std::string id = kConversation.to_string();
    must(runtime.block_on(session->store().delete_messages(id)));
    must(runtime.block_on(session->store().set_last_seen_message_id(0, id)));
  }

  platform::async::Runtime runtime{4};
  testnode::TestNode node{{.log_requests = false}};
  bench::TempFolder folder{"tirna-bench-session"};
  MemoryKv bob_kv;
  std::optional<bench::AnnAndBob> ann_and_bob;
  std::unique_ptr<core::Session> session;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// The floor: the same messages through the MLS layer alone, on the group as before any of them.
void decrypt_all(Fixture& f, benchmark::State& state) {
  auto held = must(f.runtime.block_on(f.session->lock_mls()));
  auto& client = f.session->mls(held);
  auto group = must(mls::load_group(client, kConversation.octets()));
  for (const auto& ciphertext : f.ann_and_bob->ciphertexts) {
    auto incoming = mls::process_incoming(client, group, ciphertext);
    if (!incoming) state.SkipWithError("a message did not decrypt");
    benchmark::DoNotOptimize(incoming);
  }
}

// Each iteration times the fetch and, on the same fresh state, the floor; "ratio" is the fetch's
// total time over the floor's.
void FetchThroughTheSession(benchmark::State& state) {
  Fixture& f = fixture();
  std::chrono::duration<double> fetching{0};
  std::chrono::duration<double> floor{0};
  for (auto _ : state) {
    f.reset();
    floor += time_of([&] { decrypt_all(f, state); });
    f.reset();
    const auto took = time_of([&] {
      auto fetched = f.runtime.block_on(core::fetch_new_messages(*f.session, kConversation));
      if (!fetched || fetched->size() != bench::kBacklog) state.SkipWithError("the fetch did not decrypt every message");
    });
    fetching += took;
    state.SetIterationTime(took.count());
  }
  state.SetItemsProcessed(state.iterations() * bench::kBacklog);
  if (state.iterations() > 0) {
    state.counters["floor_ms"] = 1000 * floor.count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = fetching.count() / floor.count();
  }
}
BENCHMARK(FetchThroughTheSession)->Unit(benchmark::kMillisecond)->UseManualTime();

void DecryptWithTheMlsLayer(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
    decrypt_all(f, state);
  }
  state.SetItemsProcessed(state.iterations() * bench::kBacklog);
}
BENCHMARK(DecryptWithTheMlsLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
