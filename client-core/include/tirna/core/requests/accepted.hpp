#pragma once
// A request the node accepted whose reply lacks the id the request returns (an invite, a report,
// a posted message). The node may have created the thing, so the caller must not take the error
// for a refusal, and nothing retries it.

#include "tirna/common/error.hpp"

namespace tirna::core {

struct AcceptedWithoutId final : common::ErrorDetail {};

// True when `error` says the node accepted the request but returned no usable id.
bool is_accepted_without_id(const common::Error& error) noexcept;

}  // namespace tirna::core
