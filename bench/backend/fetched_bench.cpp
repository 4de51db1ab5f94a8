// Handling 1,000 fetched messages of one conversation in the backend (classification, the
// Messages event, the message times read from the store and the 1,000 sender events) beside
// the floor: the MLS layer decrypting the same 1,000 messages. Each iteration decrypts them on a
// fresh group and then hands them to the handling; "ratio" is decryption plus handling over the
// decryption alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ann_and_bob.hpp"
#include "bridge/event_queue.hpp"
#include "loop/backend_state.hpp"
#include "tasks/conversation_fetch.hpp"
#include "tasks/fetched_messages.hpp"
#include "tirna/backend/clock.hpp"
#include "tirna/common/link.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

using namespace tirna;
using bench::MemoryKv;
using bench::must;
using bench::time_of;
namespace mls = crypto::mls;

const common::Uuid kConversation = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000c2");

// Ann's session and backend state, in a group with Bob's device, and Bob's 1,000 ciphertexts.
struct Fixture {
  Fixture() {
    auto store = must(runtime.block_on(core::Store::open(folder.path() / core::kStoreFileName)));
    ann_and_bob.emplace(runtime, store, bob_kv, kConversation);
    auto session = std::make_shared<core::Session>(ann_and_bob->signed_in(node, folder.path(), std::move(store)));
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
    mls::restore_storage(client, ann_and_bob->fresh_group);
    auto group = must(mls::load_group(client, kConversation.octets()));
    std::vector<core::DecryptedMessage> messages;
    messages.reserve(ann_and_bob->ciphertexts.size());
    std::int64_t id = 0;
    for (const auto& ciphertext : ann_and_bob->ciphertexts) {
      auto incoming = mls::process_incoming(client, group, ciphertext);
      if (!incoming) state.SkipWithError("a message did not decrypt");
      ++id;
      messages.push_back({bench::kBob, id, bench::backlog_text(static_cast<int>(id))});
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
  std::optional<bench::AnnAndBob> ann_and_bob;
  std::shared_ptr<backend::EventQueue> queue = std::make_shared<backend::EventQueue>();
  std::unique_ptr<backend::Backend> backend;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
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
  state.SetItemsProcessed(state.iterations() * bench::kBacklog);
  if (state.iterations() > 0) {
    state.counters["floor_ms"] = 1000 * floor.count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = handling.count() / floor.count();
  }
}
BENCHMARK(HandleFetchedMessages)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
