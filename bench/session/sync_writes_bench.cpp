// What the profile's database is given by the fetches of a sync: the bytes SQLite writes to the
// store's files (the database and its journals) and the syncs it asks for, counted by a VFS over
// SQLite's own, beside the time.
//
// IdleSyncRound: one periodic sync round's fetches over 100 conversations in which nothing came
// (every fetch asks the node and finds no message). The goal is no write at all.
// OneNewMessage/N: a fetch that brings one new message into one of N conversations. The goal is a
// cost that does not grow with N.
//
// Ann's session is in N groups with Bob's device; Bob writes in the first. The node is the
// in-process test node with canned replies; the store is a real SQLite file in the temporary
// folder (TMPDIR).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ann_and_bob.hpp"
#include "counting_vfs.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace {

using namespace tirna;
using bench::DiskWrites;
using bench::kAnn;
using bench::kBob;
using bench::must;
namespace mls = crypto::mls;

constexpr int kIdleConversations = 100;

// Every store of the program lives under this folder, the one the VFS counts.
bench::TempFolder& stores_folder() {
  static bench::TempFolder folder{"tirna-bench-sync-writes"};
  static const bool counting = (bench::count_writes_under(folder.path()), true);
  (void)counting;
  return folder;
}

common::Uuid conversation(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "cccccccc-0000-4000-8000-%012d", n);
  return *common::Uuid::parse(text);
}

std::string messages_path(const common::Uuid& id) { return "/v1/conversations/" + id.to_string() + "/messages"; }

// Ann's session in `count` groups with Bob (who holds the first of them), saved to her store.
struct World {
  explicit World(int count) : folder(stores_folder().path() / ("n" + std::to_string(count))) {
    std::filesystem::create_directories(folder);
    auto store = must(runtime.block_on(core::Store::open(folder / core::kStoreFileName)));
    core::StoreKvView kv(store);
    auto ann = must(runtime.block_on(mls::load_or_create(kv, common::as_bytes("ann@testnode"))));
    bob = must(runtime.block_on(mls::load_or_create(bob_kv, common::as_bytes("bob@testnode"))));
    for (int n = 0; n < count; ++n) {
      const common::Uuid id = conversation(n);
      auto created = must(mls::create_group_with_members(ann, id.octets(), {must(mls::key_package(bob))}));
      if (n == 0) must(mls::join_group_from_welcome(bob, must(mls::decode_welcome(created.welcome)), created.ratchet_tree));
      must(runtime.block_on(store.upsert_conversation(id.to_string(), "bob")));
      node.set_reply(messages_path(id), {.body = "[]"});
      ids.push_back(id);
    }
    must(runtime.block_on(mls::save_storage(ann, kv)));
    node.set_reply("/v1/conversations/" + ids[0].to_string() + "/members",
                   {.body = nlohmann::json::array(
                                {{{"user_id", kAnn.to_string()}, {"username", "ann"}, {"role", "owner"}},
                                 {{"user_id", kBob.to_string()}, {"username", "bob"}, {"role", "member"}}})
                                .dump()});
    session = std::make_unique<core::Session>(bench::ann_signed_in(node, folder, std::move(store), std::move(ann)));
  }
  ~World() { session.reset(); }

  // The node's list for the first conversation: one new message of Bob's.
  void queue_message_from_bob() {
    auto group = must(mls::load_group(bob, ids[0].octets()));
    const auto ciphertext = must(mls::encrypt_message(bob, group, common::as_bytes(bench::backlog_text(++sent))));
    node.set_reply(messages_path(ids[0]),
                   {.body = nlohmann::json::array({{{"id", sent},
                                                    {"sender_user_id", kBob.to_string()},
                                                    {"ciphertext", core::to_b64(ciphertext)},
                                                    {"created_at", "2023-11-14T22:13:20Z"}}})
                                .dump()});
  }

  std::size_t fetch(const common::Uuid& id) { return must(runtime.block_on(core::fetch_new_messages(*session, id))).size(); }

  std::filesystem::path folder;
  platform::async::Runtime runtime{4};
  testnode::TestNode node{{.log_requests = false}};
  bench::MemoryKv bob_kv;
  mls::MlsClient bob;
  std::vector<common::Uuid> ids;
  int sent = 0;
  std::unique_ptr<core::Session> session;
};

World& world(int count) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& slot = worlds[count];
  if (!slot) slot = std::make_unique<World>(count);
  return *slot;
}

DiskWrites since(const DiskWrites& before) {
  const DiskWrites now = bench::disk_writes();
  return {now.writes - before.writes, now.bytes - before.bytes, now.syncs - before.syncs};
}

// The writes of all iterations, per iteration, as counters.
void report(benchmark::State& state, const DiskWrites& counted) {
  const auto per_iteration = [](std::uint64_t value) {
    return benchmark::Counter(static_cast<double>(value), benchmark::Counter::kAvgIterations);
  };
  state.counters["bytes_written"] = per_iteration(counted.bytes);
  state.counters["writes"] = per_iteration(counted.writes);
  state.counters["syncs"] = per_iteration(counted.syncs);
}

void IdleSyncRound(benchmark::State& state) {
  World& w = world(kIdleConversations);
  const DiskWrites before = bench::disk_writes();
  for (auto _ : state) {
    for (const auto& id : w.ids) {
      if (w.fetch(id) != 0) state.SkipWithError("a fetch found a message");
    }
  }
  report(state, since(before));
}
BENCHMARK(IdleSyncRound)->Unit(benchmark::kMillisecond);

void OneNewMessage(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  DiskWrites counted{};
  for (auto _ : state) {
    state.PauseTiming();
    w.queue_message_from_bob();
    const DiskWrites before = bench::disk_writes();
    state.ResumeTiming();
    if (w.fetch(w.ids[0]) != 1) state.SkipWithError("the fetch did not bring the message");
    const DiskWrites fetched = since(before);
    counted.writes += fetched.writes;
    counted.bytes += fetched.bytes;
    counted.syncs += fetched.syncs;
  }
  report(state, counted);
}
BENCHMARK(OneNewMessage)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
