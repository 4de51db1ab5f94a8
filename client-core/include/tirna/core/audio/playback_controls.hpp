#pragma once
// What the user controls of a call's playback: deafen, and each participant's volume. The
// gains table is shared by the room handle and the mixers; every change is also saved in the
// profile's "peer_volumes" entry, so the next call starts with the same volumes.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::audio {

// Participant gains in 0..1; a participant without an entry plays at 1. The lock is held for
// one lookup or one change.
class GainTable {
 public:
  float gain(const common::Uuid& user) const;
  // A gain is clamped to 0..1 first; one that ends within the float epsilon of 1 (or is not a
  // number) removes the entry, any other is stored (stored_gain).
  void set(const common::Uuid& user, float gain);
  std::unordered_map<common::Uuid, float> snapshot() const;

 private:
  mutable std::mutex lock_;
  std::unordered_map<common::Uuid, float> gains_;
};

struct PlaybackControls {
  std::shared_ptr<std::atomic<bool>> deafened = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<GainTable> gains = std::make_shared<GainTable>();
};

// 1.0 when the participant has no entry.
float peer_gain(const GainTable& gains, const common::Uuid& user);
void set_peer_gain(GainTable& gains, const common::Uuid& user, float gain);

// Every readable entry of a stored "peer_volumes" value, through set_peer_gain, as a room does
// when it starts; nothing stored, or a value that is not such an object, changes nothing.
void apply_stored_peer_volumes(GainTable& gains, const std::optional<common::Bytes>& stored);

// Saves volume changes into one profile's "peer_volumes", one after another in the order they
// were asked for, every participant of the stored map written back under the rule of set: each save reads the entry only after the previous one has written it, on a
// single writer task started on the given executor while changes wait. A failed save is logged
// ("[room] громкость не сохранилась: …") and the in-memory gain stays.
class PeerVolumeSaver {
 public:
  PeerVolumeSaver(platform::async::Executor executor, Store store);

  // Queues the change with the gain as the user gave it.
  void save(const common::Uuid& user, float gain);
  // Finishes once every change asked for before the call is written (or has failed).
  platform::async::Task<void> flushed() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tirna::core::audio
