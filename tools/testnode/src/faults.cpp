/*
 * Hands out failures set in advance, each good for a counted number of uses. The setters store an
 * entry with its remaining count; the take functions look it up, lower the count and drop the
 * entry at zero, under mutex_ so that two threads can't spend the same use.
 */
#include "faults.hpp"

namespace tirna::testnode {

void Faults::add(std::string path, Fault fault) {
  if (fault.times <= 0) return;
  std::lock_guard lock(mutex_);
  routes_[std::move(path)].push_back(std::move(fault));
}

std::optional<Fault> Faults::take(const std::string& path, std::string_view method) {
  std::lock_guard lock(mutex_);
  const auto found = routes_.find(path);
  if (found == routes_.end()) return std::nullopt;
  auto& queue = found->second;
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    // Copied before the count drops, because the erase below destroys the entry: with times 2, the
    // first take leaves 1 and the second removes it.
    Fault fault = *it;
    if (--it->times <= 0) queue.erase(it);
    if (queue.empty()) routes_.erase(found);
    return fault;
  }
  return std::nullopt;
}

void Faults::fail_blob_part(std::uint64_t index, int times, int status) {
  std::lock_guard lock(mutex_);
  // A new setting replaces the one for that part, while a count of zero or less leaves the old one
  // in force.
  if (times > 0) parts_[index] = {status, times};
}

std::optional<int> Faults::take_blob_part(std::uint64_t index) {
  std::lock_guard lock(mutex_);
  const auto found = parts_.find(index);
  if (found == parts_.end()) return std::nullopt;
  const int status = static_cast<int>(found->second.value);
  if (--found->second.times <= 0) parts_.erase(found);
  return status;
}

void Faults::misreport_blob_status(std::int64_t delta, int times) {
  std::lock_guard lock(mutex_);
  if (times > 0) status_delta_ = Counted{delta, times};
}

std::int64_t Faults::take_blob_status_delta() {
  std::lock_guard lock(mutex_);
  if (!status_delta_) return 0;
  const std::int64_t delta = status_delta_->value;
  if (--status_delta_->times <= 0) status_delta_.reset();
  return delta;
}

void Faults::clear() {
  std::lock_guard lock(mutex_);
  routes_.clear();
  parts_.clear();
  status_delta_.reset();
}

}  // namespace tirna::testnode
