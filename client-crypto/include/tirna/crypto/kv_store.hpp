#pragma once
// The key-value interface through which the cryptography library loads and saves its state.
// The profile's local store implements it; the library never opens storage of its own.
//
// Asynchronous: the store's database work runs off the runtime's worker threads, and the
// library awaits each call at once, so the key and the value are only borrowed for the call.
//
// Beside the named entries, the store keeps the MLS state one entry of its storage map at a time
// (each group, the signer, each key package's parts), so that a change writes only what it
// changed.

#include <optional>
#include <span>
#include <string_view>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/mls/storage.hpp"

namespace tirna::crypto {

// One entry of the MLS state's storage map as it is to be stored: its value, or none when the
// entry is gone.
struct MlsEntry {
  common::Bytes key;
  std::optional<common::SecretBytes> value;
};

// How a write of MLS entries treats the entries it does not name.
enum class MlsEntriesWrite {
  changes,      // kept as they are
  whole_state,  // removed: the entries written are the whole state
};

// What a write of MLS entries does, applied to entries held in memory.
inline void apply_mls_entries(platform::mls::StorageMap& map, std::span<const MlsEntry> entries,
                              MlsEntriesWrite write) {
  if (write == MlsEntriesWrite::whole_state) map.clear();
  for (const MlsEntry& entry : entries) {
    if (entry.value) {
      map.insert_or_assign(entry.key, *entry.value);
    } else {
      map.erase(entry.key);
    }
  }
}

class KvStore {
 public:
  virtual ~KvStore() = default;

  // The bytes stored under `key`, or no value when nothing is stored; or the store's error.
  virtual platform::async::Task<common::Result<std::optional<common::Bytes>>> get(std::string_view key) = 0;
  // Stores `value` under `key`, replacing an earlier value; or the store's error.
  virtual platform::async::Task<common::Result<void>> put(std::string_view key, common::ByteView value) = 0;

  // Every stored entry of the MLS state; or the store's error.
  virtual platform::async::Task<common::Result<platform::mls::StorageMap>> mls_entries() = 0;
  // Writes `entries` all at once: after a failure or a crash none of them is written.
  virtual platform::async::Task<common::Result<void>> put_mls_entries(std::span<const MlsEntry> entries,
                                                                      MlsEntriesWrite write) = 0;
};

}  // namespace tirna::crypto
