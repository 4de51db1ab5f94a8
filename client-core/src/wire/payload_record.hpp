#pragma once
// What the message payload records share: the two-stage recognition (a plain substring test for
// the kind, then a strict read of the whole text and an exact comparison of "kind") and the
// compact writer that keeps a record's declaration order.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "tirna/common/json/record.hpp"

namespace tirna::core::payload_record {

// Chat text without the kind never reaches the JSON reader; a kind spelled with escapes is not
// the kind.
template <class T>
std::optional<T> recognise(std::string_view text, std::string_view kind) {
  if (text.find(kind) == std::string_view::npos) return std::nullopt;
  auto record = common::json::read<T>(text);
  if (!record || record->kind != kind) return std::nullopt;
  return *std::move(record);
}

inline std::string compact(const nlohmann::ordered_json& record) {
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tirna::core::payload_record
