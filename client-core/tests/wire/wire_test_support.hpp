#pragma once
// Helpers shared by the wire record tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tirna/common/json/read_error.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core::testing {

inline constexpr const char* uuid_text = "67e55044-10b1-426f-9247-bb680e5fe0c8";

inline common::Uuid test_uuid() { return *common::Uuid::parse(uuid_text); }

// `body` with every "U" replaced by the quoted test UUID, so bodies stay short.
inline std::string with_uuid(std::string body) {
  const std::string quoted = std::string("\"") + uuid_text + "\"";
  for (std::size_t at = body.find('U'); at != std::string::npos; at = body.find('U', at + quoted.size())) {
    body.replace(at, 1, quoted);
  }
  return body;
}

template <class R>
std::optional<common::json::Fault> fault_of(const R& result) {
  if (result) return std::nullopt;
  const auto* detail = result.error().template find<common::json::ReadError>();
  if (detail == nullptr) return std::nullopt;
  return detail->fault;
}

// The reading error's text without its place, for comparing with the fault's own words.
template <class R>
std::string fault_text(const R& result) {
  if (result) return "read";
  const std::string& text = result.error().text();
  return text.substr(0, text.rfind(" at line "));
}

}  // namespace tirna::core::testing
