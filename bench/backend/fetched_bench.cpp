// Handling 1,000 fetched messages of one conversation in the backend (classification, the
// Messages event, the message times read from the store and the 1,000 sender events) beside
// the floor: the MLS layer decrypting the same 1,000 messages. Each iteration decrypts them on a
// fresh group and then hands them to the handling; "ratio" is decryption plus handling over the
// decryption alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bridge/event_queue.hpp"
#include "loop/backend_state.hpp"
#include "session_bench_support.hpp"
#include "tasks/conversation_fetch.hpp"
#include "tasks/fetched_messages.hpp"
#include "tirna/backend/clock.hpp"
#include "tirna/common/link.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

using namespace tirna;
using bench::MemoryKv;
using bench::must;
namespace mls = crypto::mls;

constexpr int kMessages = 1000;
const common::Uuid kConversation = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000c2");
const common::Uuid kAnn = *common::Uuid::parse("aaaaaaaa-0000-4000-8000-00000000000a");
const common::Uuid kBob = *common::Uuid::parse("bbbbbbbb-0000-4000-8000-00000000000b");

// Ann's session and backend state, in a group with Bob's device, and Bob's 1,000 ciphertexts.
struct Fixture {
  Fixture() {
    auto store = must(runtime.block_on(core::Store::open(folder.path() / core::kStoreFileName)));
    core::StoreKvView kv(store);
    auto ann_mls = must(runtime.block_on(mls::load_or_create(kv, common::as_bytes("ann@testnode"))));
    auto bob_mls = must(runtime.block_on(mls::load_or_create(bob_kv, common::as_bytes("bob@testnode"))));
    auto created = must(mls::create_group_with_members(ann_mls, kConversation.octets(), {must(mls::key_package(bob_mls))}));
    must(mls::join_group_from_welcome(bob_mls, must(mls::decode_welcome(created.welcome)), created.ratchet_tree));
    auto bob_group = must(mls::load_group(bob_mls, kConversation.octets()));
    for (int id = 1; id <= kMessages; ++id) {
      const std::string text = "message number " + std::to_string(id) + " of the benchmark";
      ciphertexts.push_back(must(mls::encrypt_message(bob_mls, bob_group, common::as_bytes(text))));
    }
    fresh_group = mls::snapshot_storage(ann_mls, kConversation.octets());
    std::array<std::uint8_t, 32> seed{};
    seed.fill(7);
    auto session = std::make_shared<core::Session>(core::Session::SignedIn{.api = core::NodeApi(node.address()),
                                                                           .identity = crypto::Identity::from_seed(seed),
                                                                           .user_id = kAnn,
                                                                           .username = "ann",
                                                                           .token = "t",
                                                                           .device_id = kAnn,
                                                                           .server_name = "testnode",
                                                                           .files_dir = folder.path() / "files",
                                                                           .store = std::move(store),
                                                                           .mls = std::move(ann_mls)});
    backend = std::make_unique<backend::Backend>(backend::EventSink(queue, nullptr),
                                                 backend::SignalSender(std::make_shared<backend::Wake>()),
                                                 backend::steady_monotonic_clock(), runtime.executor(),
                                                 runtime.blocking_pool());
    backend->signed_in = backend::SignedIn{session, backend->gate->current(),
                                           std::make_shared<backend::ConversationFetches>(), {}};
  }
  ~Fixture() { backend.reset(); }

  core::Session& session() { return *backend->signed_in->session; }

  // Decrypts the messages on the group as before any of them.
  std::vector<core::DecryptedMessage> decrypt_all(benchmark::State& state) {
    auto held = must(runtime.block_on(session().lock_mls()));
    auto& client = session().mls(held);
    mls::restore_storage(client, fresh_group);
    auto group = must(mls::load_group(client, kConversation.octets()));
    std::vector<core::DecryptedMessage> messages;
    messages.reserve(ciphertexts.size());
    std::int64_t id = 0;
    for (const auto& ciphertext : ciphertexts) {
      auto incoming = mls::process_incoming(client, group, ciphertext);
      if (!incoming) state.SkipWithError("a message did not decrypt");
      messages.push_back({kBob, ++id, "message number " + std::to_string(id) + " of the benchmark"});
      benchmark::DoNotOptimize(incoming);
    }
    return messages;
  }

  void handle(std::vector<core::DecryptedMessage> messages) {
    runtime.block_on(backend::handle_fetched_messages(*backend, kConversation, std::move(messages)));
    while (queue->pop()) {
    }
  }

  platform::async::Runtime runtime{4};
  testnode::TestNode node{{.log_requests = false}};
  bench::TempFolder folder{"tirna-bench-backend"};
  MemoryKv bob_kv;
  std::vector<common::Bytes> ciphertexts;
  mls::StorageSnapshot fresh_group;
  std::shared_ptr<backend::EventQueue> queue = std::make_shared<backend::EventQueue>();
  std::unique_ptr<backend::Backend> backend;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

template <class F>
std::chrono::duration<double> time_of(F&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::steady_clock::now() - start;
}

void HandleFetchedMessages(benchmark::State& state) {
  Fixture& f = fixture();
  std::chrono::duration<double> handling{0};
  std::chrono::duration<double> floor{0};
  for (auto _ : state) {
    std::vector<core::DecryptedMessage> messages;
    const auto decrypting = time_of([&] { messages = f.decrypt_all(state); });
    const auto handled = time_of([&] { f.handle(std::move(messages)); });
    floor += decrypting;
    handling += decrypting + handled;
    state.SetIterationTime((decrypting + handled).count());
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  if (state.iterations() > 0) {
    state.counters["floor_ms"] = 1000 * floor.count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = handling.count() / floor.count();
  }
}
BENCHMARK(HandleFetchedMessages)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
