#pragma once
// The retry rule both directions of a blob transfer share: a refusal by the node that will not
// change is given up at once; anything else is tried again after a growing wait, at most five
// times in a row without a success in between.

#include <chrono>
#include <cstdint>
#include <functional>

#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::core {

// True for a refusal with a status from 400 to 499 other than 401 whose body does not name
// "blob_part_order"; false for everything else (transport failures, time limits, 5xx, 401,
// errors that are no refusal).
bool is_permanent_blob_error(const common::Error& error) noexcept;

// 2 to the power min(retry, 4) seconds: 1, 2, 4, 8, 16, and 16 from then on.
std::chrono::seconds backoff_factor(std::uint32_t retry) noexcept;

// How a transfer waits between attempts; tests pass a clock of their own.
using BlobWait = std::function<platform::async::Task<void>(platform::async::Duration)>;
// The runtime's own sleep.
BlobWait real_wait();

// The count of failed attempts since the last success, and the waits between them.
class BlobRetry {
 public:
  static constexpr std::uint32_t kMaxRetries = 5;

  explicit BlobRetry(BlobWait wait) : wait_(std::move(wait)) {}

  // After a failed attempt: false when the transfer gives up (a permanent refusal, or five
  // retries already made); otherwise counts one more retry, waits its back-off and gives true.
  platform::async::Task<bool> again_after(const common::Error& failure);
  void succeeded() noexcept { retries_ = 0; }
  std::uint32_t retries() const noexcept { return retries_; }

 private:
  BlobWait wait_;
  std::uint32_t retries_ = 0;
};

}  // namespace tirna::core
