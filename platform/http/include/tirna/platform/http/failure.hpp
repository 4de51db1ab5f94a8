#pragma once
// Typed detail of a transport failure, carried by the error the client returns; the error's text
// is the transport's own description.

#include <cstddef>

#include "tirna/common/error.hpp"

namespace tirna::platform::http {

enum class FailureKind {
  // The connect or whole-transfer time limit passed.
  timed_out,
  // The reply head did not arrive within its time limit.
  head_timed_out,
  // The body grew past the stream's byte limit; the pieces up to the limit were handed over.
  body_limit,
  // Anything else: bad address, refused connection, TLS failure, broken transfer, bad header.
  other,
};

struct TransportFailure : common::ErrorDetail {
  explicit TransportFailure(FailureKind kind) : kind(kind) {}
  FailureKind kind;
};

// The kind of failure behind `error`, or `other` when it carries no transport detail.
FailureKind failure_kind(const common::Error& error) noexcept;

}  // namespace tirna::platform::http
