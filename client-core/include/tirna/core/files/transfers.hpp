#pragma once
// The session's file transfers in progress: one transfer per id at a time (an upload by the id
// its caller chose, a download by its blob id), each with progress counters that the window
// polls and a cancel flag it may raise at any time. Their file work runs on the runtime's
// blocking pool, so that no runtime worker waits on the disk.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "tirna/common/uuid.hpp"

namespace tirna::core {

class Session;

// Shared by the map and the running transfer. Each field is one relaxed atomic: a reader may see
// `done` and `total` from slightly different moments.
struct TransferProgress {
  std::atomic<std::uint64_t> done{0};   // plain bytes transferred so far
  std::atomic<std::uint64_t> total{0};  // plain bytes of the whole file
  std::atomic<bool> cancelled{false};
};

struct TransferCounts {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const TransferCounts&, const TransferCounts&) = default;
};

class Transfers {
 public:
  Transfers() = default;
  Transfers(const Transfers&) = delete;
  Transfers& operator=(const Transfers&) = delete;

 private:
  friend std::shared_ptr<TransferProgress> mark_in_flight(Transfers&, const common::Uuid&);
  friend std::shared_ptr<TransferProgress> transfer_entry(Transfers&, const common::Uuid&);
  friend void clear_in_flight(Transfers&, const common::Uuid&);

  // Held for one lookup, insertion or removal, never across a wait.
  std::mutex mutex_;
  std::unordered_map<common::Uuid, std::shared_ptr<TransferProgress>> in_flight_;
};

// A new record under `id`, or null when `id` is already in flight (tested and inserted under one
// hold of the lock, so of two callers exactly one gets a record).
std::shared_ptr<TransferProgress> mark_in_flight(Transfers& transfers, const common::Uuid& id);
// The record of `id`, or null.
std::shared_ptr<TransferProgress> transfer_entry(Transfers& transfers, const common::Uuid& id);
// Frees `id`; the record lives on while the transfer still holds it.
void clear_in_flight(Transfers& transfers, const common::Uuid& id);

// Raises the cancel flag of `id`'s transfer; the transfer sees it before its next part or range.
// An unknown id is ignored.
void cancel_transfer(Session& session, const common::Uuid& id);
// `done` and `total` of `id`'s transfer, or none when it is not in flight.
std::optional<TransferCounts> transfer_progress(Session& session, const common::Uuid& id);

bool transfer_is_cancelled(const TransferProgress& record) noexcept;
void transfer_set_done(TransferProgress& record, std::uint64_t bytes) noexcept;
void transfer_set_total(TransferProgress& record, std::uint64_t bytes) noexcept;

}  // namespace tirna::core
