#pragma once
// Helpers shared by the JSON reader tests.

#include <gtest/gtest.h>

#include <optional>

#include "tirna/common/json/read_error.hpp"

namespace tirna::common::json::testing {

// The fault of a failed result, or none when it succeeded (or carries no reading error).
template <class R>
std::optional<Fault> fault_of(const R& result) {
  if (result) return std::nullopt;
  const auto* detail = result.error().template find<ReadError>();
  if (detail == nullptr) return std::nullopt;
  return detail->fault;
}

}  // namespace tirna::common::json::testing
