// A send in one conversation while the same session's fetch of another conversation waits 2 s
// for the device list a commit's check asks for. The send's time is the figure: it must not
// include the fetch's wait ("fetch_waited_ms" shows how long the fetch took in all). Beside it,
// the same with a fetch that holds the MLS mutex across its requests.
//
// The node is the in-process test node with canned replies; the store is a real SQLite file in
// the temporary folder (TMPDIR).

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "session_bench_support.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/device_cert.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

using namespace tirna;
using namespace std::chrono_literals;
using bench::MemoryKv;
using bench::must;
namespace mls = crypto::mls;

constexpr auto kDeviceListDelay = 2s;
const common::Uuid kFetched = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000f1");
const common::Uuid kSentTo = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000f2");
const common::Uuid kAnn = *common::Uuid::parse("aaaaaaaa-0000-4000-8000-00000000000a");
const common::Uuid kBob = *common::Uuid::parse("bbbbbbbb-0000-4000-8000-00000000000b");
const common::Uuid kCarol = *common::Uuid::parse("cccccccc-0000-4000-8000-00000000000c");

std::array<std::uint8_t, 32> seed(std::uint8_t value) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(value);
  return bytes;
}

std::string members_of(const common::Uuid& other, std::string_view name) {
  return nlohmann::json::array({{{"user_id", kAnn.to_string()}, {"username", "ann"}, {"role", "owner"}},
                                {{"user_id", other.to_string()}, {"username", name}, {"role", "member"}}})
      .dump();
}

// Ann's session in two groups: one with Bob, whose commit adding his second device waits in the
// node's message list, and one with Carol, where Ann sends.
struct Fixture {
  Fixture() {
    auto store = must(runtime.block_on(core::Store::open(folder.path() / core::kStoreFileName)));
    core::StoreKvView kv(store);
    auto ann_mls = must(runtime.block_on(mls::load_or_create(kv, common::as_bytes("ann@testnode"))));
    auto bob_mls = must(runtime.block_on(mls::load_or_create(bob_kv, common::as_bytes("bob@testnode"))));
    auto bob2_mls = must(runtime.block_on(mls::load_or_create(bob2_kv, common::as_bytes("bob@testnode"))));
    auto carol_mls = must(runtime.block_on(mls::load_or_create(carol_kv, common::as_bytes("carol@testnode"))));

    auto with_bob = must(mls::create_group_with_members(ann_mls, kFetched.octets(), {must(mls::key_package(bob_mls))}));
    must(mls::join_group_from_welcome(bob_mls, must(mls::decode_welcome(with_bob.welcome)), with_bob.ratchet_tree));
    must(mls::create_group_with_members(ann_mls, kSentTo.octets(), {must(mls::key_package(carol_mls))}));
    auto bob_group = must(mls::load_group(bob_mls, kFetched.octets()));
    auto added = must(mls::add_members_to_group(bob_mls, bob_group, {must(mls::key_package(bob2_mls))}));

    const std::string fetched_path = "/v1/conversations/" + kFetched.to_string();
    const std::string sent_path = "/v1/conversations/" + kSentTo.to_string();
    node.set_reply(fetched_path + "/messages",
                   {.body = nlohmann::json::array({{{"id", 1},
                                                    {"sender_user_id", kBob.to_string()},
                                                    {"ciphertext", core::to_b64(added.commit)},
                                                    {"created_at", "2023-11-14T22:13:20Z"}}})
                                .dump()});
    node.set_reply(fetched_path + "/members", {.body = members_of(kBob, "bob")});
    node.set_reply(sent_path + "/messages", {.body = R"({"id":1})"});
    node.set_reply(sent_path + "/members", {.body = members_of(kCarol, "carol")});

    const auto bob_identity = crypto::Identity::from_seed(seed(2));
    nlohmann::json devices = nlohmann::json::array();
    for (const auto* device : {&bob_mls, &bob2_mls}) {
      const auto cert = crypto::sign_device_cert(bob_identity, common::as_bytes("bob@testnode"), device->signature_key);
      devices.push_back({{"id", common::Uuid::random_v4().to_string()},
                         {"signature_pubkey", core::to_b64(device->signature_key)},
                         {"cert", core::to_b64(cert)}});
    }
    node.set_reply("/v1/users/bob/devices", {.body = devices.dump(), .head_delay = kDeviceListDelay});
    node.set_reply("/v1/identity/pubkey",
                   {.body = nlohmann::json({{"identity_pubkey", core::to_b64(bob_identity.public_key())}}).dump()});

    must(runtime.block_on(store.upsert_conversation(kFetched.to_string(), "bob")));
    must(runtime.block_on(store.upsert_conversation(kSentTo.to_string(), "carol")));
    before_commit = mls::snapshot_storage(ann_mls, kFetched.octets());
    session = std::make_unique<core::Session>(core::Session::SignedIn{.api = core::NodeApi(node.address()),
                                                                      .identity = crypto::Identity::from_seed(seed(1)),
                                                                      .user_id = kAnn,
                                                                      .username = "ann",
                                                                      .token = "t",
                                                                      .device_id = kAnn,
                                                                      .server_name = "testnode",
                                                                      .files_dir = folder.path() / "files",
                                                                      .store = std::move(store),
                                                                      .mls = std::move(ann_mls)});
  }
  ~Fixture() { session.reset(); }

  // Bob's commit unread again, and his devices not checked yet in this session.
  void reset() {
    auto held = must(runtime.block_on(session->lock_mls()));
    mls::restore_storage(session->mls(held), before_commit);
    must(runtime.block_on(session->store().set_last_seen_message_id(0, kFetched.to_string())));
    session->verified_leaves().with([](auto& verified) { verified.clear(); });
  }

  std::size_t device_list_requests() const {
    std::size_t count = 0;
    for (const auto& seen : node.requests()) count += seen.target == "/v1/users/bob/devices" ? 1 : 0;
    return count;
  }

  platform::async::Runtime runtime{4};
  testnode::TestNode node;
  bench::TempFolder folder{"tirna-bench-mls-lock"};
  MemoryKv bob_kv;
  MemoryKv bob2_kv;
  MemoryKv carol_kv;
  mls::StorageSnapshot before_commit;
  std::unique_ptr<core::Session> session;
};

// The fetch as the backend runs it, taking the MLS mutex only to process and save.
platform::async::Task<bool> fetch_unlocked(core::Session& session) {
  auto fetched = co_await core::fetch_new_messages(session, kFetched);
  co_return fetched.has_value();
}

// The form for a holder of the mutex (a commit's catch-up), which keeps it across its requests:
// the send waits for the whole fetch, as every send did before.
platform::async::Task<bool> fetch_holding_the_mutex(core::Session& session) {
  auto held = co_await session.lock_mls();
  if (!held) co_return false;
  auto fetched = co_await core::fetch_new_messages(session, *held, kFetched);
  co_return fetched.has_value();
}

template <platform::async::Task<bool> (*Fetch)(core::Session&)>
void SendWhileAnotherConversationsFetchWaits(benchmark::State& state) {
  Fixture f;
  std::chrono::duration<double> fetch_total{0};
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    const std::size_t asked = f.device_list_requests();
    const auto fetch_start = std::chrono::steady_clock::now();
    auto fetching = std::async(std::launch::async, [&] {
      const bool fetched = f.runtime.block_on(Fetch(*f.session));
      return std::pair{fetched, std::chrono::steady_clock::now() - fetch_start};
    });
    // The fetch is waiting for the device list once the node has the request.
    while (f.device_list_requests() == asked) std::this_thread::yield();
    state.ResumeTiming();

    auto sent = f.runtime.block_on(core::send_message(*f.session, kSentTo, "while the other fetch waits"));

    state.PauseTiming();
    if (!sent) state.SkipWithError("the send failed");
    const auto [fetched, fetch_took] = fetching.get();
    if (!fetched) state.SkipWithError("the fetch failed");
    fetch_total += fetch_took;
    state.ResumeTiming();
  }
  if (state.iterations() > 0) {
    state.counters["fetch_waited_ms"] = 1000 * fetch_total.count() / static_cast<double>(state.iterations());
  }
}
BENCHMARK(SendWhileAnotherConversationsFetchWaits<fetch_unlocked>)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SendWhileAnotherConversationsFetchWaits<fetch_holding_the_mutex>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
