// Group changes end to end on the in-process test node, each beside its floor, the MLS layer's
// own commit of the same size:
// - starting a group of 50 users with one device each (claims and their device checks, the
//   group's creation, the registration, saving, the group information and 50 Welcomes), beside
//   creating the same group from 50 key packages in memory;
// - adding a user's device to a group of 200 devices (the claim and its check, the commit and its
//   post, saving, the group information of 200 leaves and the Welcome), beside the MLS layer's add
//   commit on the same group.
// The "ratio" counter is the end-to-end time over the floor's. The stores are real SQLite files in
// the temporary folder (TMPDIR).

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "session_bench_support.hpp"
#include "tirna/common/link.hpp"
#include "tirna/core/groups/membership.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/session/levels_and_keys.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

using namespace tirna;
using bench::MemoryKv;
using bench::must;
using platform::async::Task;
namespace mls = crypto::mls;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kStartedUsers = 50;
constexpr int kGroupDevices = 200;

crypto::Identity identity_of(int n) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(static_cast<std::uint8_t>(n));
  seed[0] = static_cast<std::uint8_t>(n >> 8);
  return crypto::Identity::from_seed(seed);
}

// A node, a folder, and users signed in on it.
class World {
 public:
  std::shared_ptr<core::Session> sign_in(const std::string& name, int seed, int key_packages) {
    const auto profile = folder_.path() / name;
    std::filesystem::create_directories(profile);
    auto store = must(runtime.block_on(core::Store::open(profile / core::kStoreFileName, {.max_connections = 2})));
    auto session = must(runtime.block_on(core::finish_connect({.node_address = node.address(),
                                                                .profile_folder = profile,
                                                                .username = name,
                                                                .identity = identity_of(seed),
                                                                .store = std::move(store),
                                                                .invite = std::nullopt,
                                                                .secret_entered = true})));
    for (int i = 0; i < key_packages; ++i) must(runtime.block_on(core::upload_key_packages(*session)));
    return session;
  }
  // A user whose device stays registered with `key_packages` packages on the node; its session ends.
  void add_user(const std::string& name, int seed, int key_packages) {
    auto session = sign_in(name, seed, key_packages);
    runtime.block_on(session->end());
  }

  platform::async::Runtime runtime{4};
  testnode::TestNode node;

 private:
  bench::TempFolder folder_{"tirna-bench-groups"};
};

// In-memory MLS clients standing for other devices.
struct Peers {
  std::vector<MemoryKv> kvs;
  std::vector<mls::MlsClient> clients;
  Peers(platform::async::Runtime& runtime, int count) : kvs(static_cast<std::size_t>(count)) {
    for (int i = 0; i < count; ++i) {
      const std::string address = "peer" + std::to_string(i) + "@testnode";
      clients.push_back(must(runtime.block_on(mls::load_or_create(kvs[static_cast<std::size_t>(i)],
                                                                   common::as_bytes(address)))));
    }
  }
  std::vector<mls::KeyPackage> packages() {
    std::vector<mls::KeyPackage> out;
    for (auto& client : clients) out.push_back(must(mls::key_package(client)));
    return out;
  }
};

void report(benchmark::State& state, std::chrono::duration<double> whole, std::chrono::duration<double> floor) {
  if (state.iterations() == 0) return;
  state.counters["floor_ms"] = 1000 * floor.count() / static_cast<double>(state.iterations());
  state.counters["ratio"] = whole.count() / floor.count();
}

void StartGroupOf50Users(benchmark::State& state) {
  World world;
  std::vector<std::string> names;
  for (int i = 0; i < kStartedUsers; ++i) {
    names.push_back("user" + std::to_string(i));
    world.add_user(names.back(), 100 + i, kRounds);
  }
  auto ann = world.sign_in("ann", 1, 0);
  Peers peers(world.runtime, kStartedUsers);
  mls::MlsClient& floor_client = peers.clients.front();

  std::chrono::duration<double> whole{0}, floor{0};
  for (auto _ : state) {
    const auto began = Clock::now();
    auto started = world.runtime.block_on(core::start_group_conversation(*ann, names, true));
    const std::chrono::duration<double> took = Clock::now() - began;
    if (!started) state.SkipWithError(started.error().text().c_str());
    whole += took;
    state.SetIterationTime(took.count());

    auto packages = peers.packages();
    const auto floor_began = Clock::now();
    auto created = mls::create_group_with_members(floor_client, common::Uuid::random_v4().octets(), std::move(packages));
    floor += Clock::now() - floor_began;
    benchmark::DoNotOptimize(created);
  }
  report(state, whole, floor);
}
BENCHMARK(StartGroupOf50Users)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);

void AddMemberToGroupOf200Devices(benchmark::State& state) {
  World world;
  std::vector<std::string> joiners;
  for (int i = 0; i < kRounds; ++i) {
    joiners.push_back("joiner" + std::to_string(i));
    world.add_user(joiners.back(), 200 + i, 1);
  }
  auto ann = world.sign_in("ann", 1, 0);
  Peers peers(world.runtime, kGroupDevices - 1);
  const common::Uuid conversation = common::Uuid::random_v4();
  {
    auto held = must(world.runtime.block_on(ann->lock_mls()));
    must(mls::create_group_with_members(ann->mls(held), conversation.octets(), peers.packages()));
    core::StoreKvView kv(ann->store());
    must(world.runtime.block_on(mls::save_storage(ann->mls(held), kv)));
  }
  const std::vector<std::string> nobody;
  must(world.runtime.block_on(core::authed_request(*ann, [&](const core::NodeApi& api, std::string_view token) {
    return core::post_conversation(api, token, conversation, nobody, true);
  })));
  // The floor's group: the same 200 devices, held by a peer.
  Peers floor_side(world.runtime, 1);
  auto floor_group = must(mls::create_group_with_members(floor_side.clients[0], common::Uuid::random_v4().octets(),
                                                         Peers(world.runtime, kGroupDevices - 1).packages()));
  const auto floor_group_id = floor_group.group.group_id();

  std::chrono::duration<double> whole{0}, floor{0};
  int round = 0;
  for (auto _ : state) {
    const auto began = Clock::now();
    {
      auto held = world.runtime.block_on(ann->lock_mls());
      auto added = held ? world.runtime.block_on(core::add_user_devices(*ann, *held, conversation,
                                                                          joiners[static_cast<std::size_t>(round)]))
                        : std::unexpected(held.error());
      if (!added) state.SkipWithError(added.error().text().c_str());
    }
    const std::chrono::duration<double> took = Clock::now() - began;
    whole += took;
    state.SetIterationTime(took.count());
    ++round;

    auto joiner = Peers(world.runtime, 1).packages();
    const auto floor_began = Clock::now();
    auto group = must(mls::load_group(floor_side.clients[0], floor_group_id));
    auto commit = mls::add_members_to_group(floor_side.clients[0], group, std::move(joiner));
    floor += Clock::now() - floor_began;
    benchmark::DoNotOptimize(commit);
  }
  report(state, whole, floor);
}
BENCHMARK(AddMemberToGroupOf200Devices)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);

}  // namespace
