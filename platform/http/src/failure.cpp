/*
 * Recovers the failure kind attached to an error, falling back to `other` without one.
 */
#include "tirna/platform/http/failure.hpp"

namespace tirna::platform::http {

FailureKind failure_kind(const common::Error& error) noexcept {
  const auto* failure = error.find<TransportFailure>();
  return failure ? failure->kind : FailureKind::other;
}

}  // namespace tirna::platform::http
