/*
 * Keeps a playback gain for each user and saves changes to the key-value store under one key.
 * GainTable guards its map with a mutex, so readers and writers may be on different threads.
 * PeerVolumeSaver queues changes in a shared State, and one write_changes coroutine at a time
 * drains them in batches. flushed() queues a marker behind earlier changes and waits until the
 * writer has dealt with them.
 */
#include "tirna/core/audio/playback_controls.hpp"

#include <algorithm>
#include <vector>

#include "diagnostics.hpp"
#include "tirna/core/wire/peer_volumes.hpp"
#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::core::audio {
namespace {

constexpr std::string_view kPeerVolumes = "peer_volumes";

}  // namespace

// A user without an entry plays at 1.0, unchanged.
float GainTable::gain(const common::Uuid& user) const {
  std::lock_guard lock(lock_);
  const auto found = gains_.find(user);
  return found == gains_.end() ? 1.0f : found->second;
}

// stored_gain decides what is worth keeping. When it returns nothing the entry is erased, and
// gain() answers 1.0 for that user again.
void GainTable::set(const common::Uuid& user, float gain) {
  const auto kept = stored_gain(gain);
  std::lock_guard lock(lock_);
  if (kept) {
    gains_.insert_or_assign(user, *kept);
  } else {
    gains_.erase(user);
  }
}

std::unordered_map<common::Uuid, float> GainTable::snapshot() const {
  std::lock_guard lock(lock_);
  return gains_;
}

float peer_gain(const GainTable& gains, const common::Uuid& user) { return gains.gain(user); }
void set_peer_gain(GainTable& gains, const common::Uuid& user, float gain) { gains.set(user, gain); }

// Without a stored value the table stays as it is; with one, users it doesn't name keep their
// present gain.
void apply_stored_peer_volumes(GainTable& gains, const std::optional<common::Bytes>& stored) {
  if (!stored) return;
  for (const auto& [user, gain] : peer_volumes_for_update(common::json::Input(*stored))) set_peer_gain(gains, user, gain);
}

// Held by shared_ptr, so a running writer keeps it alive after the saver itself is gone. The lock
// guards waiting and writing; writing is true from the moment a caller decides to start a writer
// until that writer finds the queue empty.
struct PeerVolumeSaver::State {
  struct Item {
    std::optional<std::pair<common::Uuid, float>> change;
    std::optional<platform::async::Sender<bool>> flushed;  // dropped once what came before is written
  };

  State(platform::async::Executor executor, Store store) : executor(std::move(executor)), store(std::move(store)) {}

  platform::async::Executor executor;
  Store store;
  std::mutex lock;
  std::deque<Item> waiting;
  bool writing = false;
};

namespace {

// The state is passed by value so the coroutine holds its own reference across each suspension.
platform::async::Task<void> write_changes(std::shared_ptr<PeerVolumeSaver::State> state) {
  while (true) {
    std::deque<PeerVolumeSaver::State::Item> batch;
    {
      std::lock_guard lock(state->lock);
      // The empty check and the clearing of writing share one lock. Otherwise an item could be
      // queued in between by a caller that still sees a writer, and nobody would write it.
      if (state->waiting.empty()) {
        state->writing = false;
        co_return;
      }
      // Taking the whole queue lets the store be awaited without the lock, while new items gather
      // for the next round.
      batch.swap(state->waiting);
    }
    const bool changes = std::any_of(batch.begin(), batch.end(), [](const auto& item) { return item.change.has_value(); });
    if (changes) {
      auto stored = co_await state->store.kv_get(kPeerVolumes);
      PeerVolumes volumes = stored && *stored ? peer_volumes_for_update(common::json::Input(**stored)) : PeerVolumes{};
      // Changes are applied in queue order, so for one user 0.5 followed by 0.8 ends with 0.8, in
      // a single write.
      for (const auto& item : batch) {
        if (item.change) set_peer_volume(volumes, item.change->first, item.change->second);
      }
      const std::string text = write_peer_volumes(volumes);
      auto written = co_await state->store.kv_put(kPeerVolumes, common::as_bytes(text));
      if (!written) write_diagnostic("[room] громкость не сохранилась: ", written.error().text());
    }
    // `batch` goes here, with the senders of the flush waits in it.
  }
}

}  // namespace

PeerVolumeSaver::PeerVolumeSaver(platform::async::Executor executor, Store store)
    : state_(std::make_shared<State>(std::move(executor), std::move(store))) {}

void PeerVolumeSaver::save(const common::Uuid& user, float gain) {
  bool start = false;
  {
    std::lock_guard lock(state_->lock);
    state_->waiting.push_back(State::Item{std::pair{user, gain}, std::nullopt});
    // exchange returns the old flag, so only the caller that finds no writer starts one.
    start = !std::exchange(state_->writing, true);
  }
  // Spawned after the lock is released, since the writer takes the same lock first.
  if (start) platform::async::spawn(state_->executor, write_changes(state_));
}

// Nothing is ever sent on the channel: the wait ends when the writer drops the batch that holds
// the sender. A failed write ends it too, so returning doesn't prove that the change was stored.
platform::async::Task<void> PeerVolumeSaver::flushed() const {
  auto [sender, receiver] = platform::async::make_channel<bool>();
  bool start = false;
  {
    std::lock_guard lock(state_->lock);
    state_->waiting.push_back(State::Item{std::nullopt, std::move(sender)});
    start = !std::exchange(state_->writing, true);
  }
  if (start) platform::async::spawn(state_->executor, write_changes(state_));
  co_await receiver.receive();
}

}  // namespace tirna::core::audio
