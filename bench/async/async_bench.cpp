// Throughput of the runtime's primitives: uncontended and contended mutex hand-overs, and
// channel messages from many producers to one receiver.

#include <benchmark/benchmark.h>

#include <atomic>

#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/mutex.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace {

using namespace tirna::platform::async;

// Measures the lock's cost with nobody waiting: one task takes the mutex over and over, and a new
// run() task is driven to its end for each iteration.
void BM_MutexUncontended(benchmark::State& state) {
  Runtime runtime(1);
  Mutex mutex;
  const auto rounds = state.range(0);
  auto run = [&]() -> Task<void> {
    // The guard is the loop's whole body, so it is destroyed, and the mutex released, before the
    // next lock() is awaited.
    for (int64_t i = 0; i < rounds; ++i) auto guard = co_await mutex.lock();
  };
  for (auto _ : state) runtime.block_on(run());
  state.SetItemsProcessed(state.iterations() * rounds);
}
BENCHMARK(BM_MutexUncontended)->Arg(10000)->UseRealTime();

void BM_MutexContended(benchmark::State& state) {
  Runtime runtime(4);
  Mutex mutex;
  const auto tasks = state.range(0);
  constexpr int rounds = 1000;
  for (auto _ : state) {
    auto [done_sender, done] = make_channel<int>();
    // The coroutine reaches the mutex through this lambda's captures, so the lambda must outlive
    // the spawned tasks; the sender is a parameter and lives in the task itself.
    auto worker = [&](Sender<int> finished) -> Task<void> {
      for (int i = 0; i < rounds; ++i) auto guard = co_await mutex.lock();
      finished.send(1);
    };
    for (int64_t t = 0; t < tasks; ++t) spawn(runtime.executor(), worker(done_sender));
    { auto dropped = std::move(done_sender); }
    // Ends once receive() comes back empty, which is why the local sender is given up first.
    auto wait_all = [&]() -> Task<void> {
      while (co_await done.receive()) {}
    };
    runtime.block_on(wait_all());
  }
  // With Arg(16), one iteration counts 16 * 1000 = 16000 locks.
  state.SetItemsProcessed(state.iterations() * tasks * rounds);
}
BENCHMARK(BM_MutexContended)->Arg(16)->UseRealTime();

void BM_ChannelManyProducers(benchmark::State& state) {
  Runtime runtime(4);
  const auto producers = state.range(0);
  constexpr int messages = 2000;
  for (auto _ : state) {
    auto [sender, receiver] = make_channel<int>();
    auto produce = [](Sender<int> out) -> Task<void> {
      for (int i = 0; i < messages; ++i) out.send(i);
      // Nothing is awaited here, so this co_return is what makes the lambda a coroutine.
      co_return;
    };
    for (int64_t p = 0; p < producers; ++p) spawn(runtime.executor(), produce(sender));
    { auto dropped = std::move(sender); }
    auto drain = [&]() -> Task<int64_t> {
      int64_t count = 0;
      while (co_await receiver.receive()) ++count;
      co_return count;
    };
    benchmark::DoNotOptimize(runtime.block_on(drain()));
  }
  // With Arg(8), 8 * 2000 = 16000 messages per iteration.
  state.SetItemsProcessed(state.iterations() * producers * messages);
}
BENCHMARK(BM_ChannelManyProducers)->Arg(8)->UseRealTime();

}  // namespace
