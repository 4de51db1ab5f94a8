/*
 * Keeps the table of running transfers, from id to a shared progress record. mark_in_flight adds
 * the record and clear_in_flight drops it; in between, other callers find it by id to cancel the
 * transfer or read its counts. The mutex guards only the table, while a record's fields are
 * atomics used without it.
 */
#include "tirna/core/files/transfers.hpp"

#include "tirna/core/session/session.hpp"

namespace tirna::core {

std::shared_ptr<TransferProgress> mark_in_flight(Transfers& transfers, const common::Uuid& id) {
  std::lock_guard held(transfers.mutex_);
  auto [entry, inserted] = transfers.in_flight_.try_emplace(id);
  // An id already in the table is refused with null, so two running transfers cannot share one
  // record.
  if (!inserted) return nullptr;
  entry->second = std::make_shared<TransferProgress>();
  return entry->second;
}

std::shared_ptr<TransferProgress> transfer_entry(Transfers& transfers, const common::Uuid& id) {
  std::lock_guard held(transfers.mutex_);
  const auto found = transfers.in_flight_.find(id);
  // The shared pointer is copied out under the lock, so the record stays valid even if the id is
  // erased right after.
  return found == transfers.in_flight_.end() ? nullptr : found->second;
}

void clear_in_flight(Transfers& transfers, const common::Uuid& id) {
  std::lock_guard held(transfers.mutex_);
  transfers.in_flight_.erase(id);
}

void cancel_transfer(Session& session, const common::Uuid& id) {
  // This only raises a flag, and the transfer stops when it next checks it. An id not in the table
  // is ignored.
  if (auto record = transfer_entry(session.transfers(), id)) record->cancelled.store(true, std::memory_order_relaxed);
}

std::optional<TransferCounts> transfer_progress(Session& session, const common::Uuid& id) {
  const auto record = transfer_entry(session.transfers(), id);
  if (!record) return std::nullopt;
  return TransferCounts{record->done.load(std::memory_order_relaxed), record->total.load(std::memory_order_relaxed)};
}

bool transfer_is_cancelled(const TransferProgress& record) noexcept {
  return record.cancelled.load(std::memory_order_relaxed);
}

void transfer_set_done(TransferProgress& record, std::uint64_t bytes) noexcept {
  record.done.store(bytes, std::memory_order_relaxed);
}

void transfer_set_total(TransferProgress& record, std::uint64_t bytes) noexcept {
  record.total.store(bytes, std::memory_order_relaxed);
}

}  // namespace tirna::core
