/*
 * Decides whether a failed blob request is worth another try and how long to wait first, with
 * BlobRetry counting the tries against kMaxRetries.
 */
#include "tirna/core/files/retry.hpp"

#include <algorithm>

#include "tirna/core/net/http_error.hpp"

namespace tirna::core {

bool is_permanent_blob_error(const common::Error& error) noexcept {
  const HttpError* refusal = http_error_of(error);
  if (refusal == nullptr) return false;
  const auto status = refusal->status();
  // A 4xx answer is final, except for 401 and a blob_part_order refusal, which may be tried again.
  return status >= 400 && status <= 499 && status != 401 &&
         refusal->body().find("blob_part_order") == std::string::npos;
}

std::chrono::seconds backoff_factor(std::uint32_t retry) noexcept {
  return std::chrono::seconds(std::int64_t{1} << std::min<std::uint32_t>(retry, 4));
}

BlobWait real_wait() {
  return [](platform::async::Duration duration) { return platform::async::sleep(duration); };
}

platform::async::Task<bool> BlobRetry::again_after(const common::Error& failure) {
  if (is_permanent_blob_error(failure) || retries_ >= kMaxRetries) co_return false;
  // Raised before the wait, so the first wait is 2 seconds, the second 4, and so on up to a cap of
  // 16.
  ++retries_;
  co_await wait_(backoff_factor(retries_));
  co_return true;
}

}  // namespace tirna::core
