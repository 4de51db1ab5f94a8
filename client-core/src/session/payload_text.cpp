/*
 * Reads single string members out of a payload's JSON and uses the kind to choose which text
 * counts as written. Nothing is cached between calls, so a reply is parsed twice, first for its
 * kind and then for its text.
 */
#include "payload_text.hpp"

#include "tirna/common/json/value.hpp"

namespace tirna::core::session_detail {
namespace {

// The string member `name` of a JSON object text.
std::optional<std::string> string_member(std::string_view payload, std::string_view name) {
  auto value = common::json::json_value_from_str(payload);
  if (!value || !value->is_object()) return std::nullopt;
  const auto member = value->find(name);
  if (member == value->end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace

std::optional<std::string> payload_kind(std::string_view payload) { return string_member(payload, "kind"); }

std::string written_text(std::string_view payload) {
  const auto kind = payload_kind(payload);
  // Plain "hello" has no kind and {"kind":"other"} lies outside the prefix, so both come back
  // whole, JSON included.
  if (!kind || !kind->starts_with("tirna.")) return std::string(payload);
  if (*kind != "tirna.reply.v1") return {};
  return string_member(payload, "text").value_or(std::string());
}

}  // namespace tirna::core::session_detail
