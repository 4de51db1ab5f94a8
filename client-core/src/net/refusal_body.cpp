/*
 * Picks the known members out of a refusal's JSON body one by one, so a missing or mistyped member
 * does not affect the others. A body that cannot be used gives a result with every member absent,
 * not an error.
 */
#include "refusal_body.hpp"

#include "tirna/common/json/value.hpp"

namespace tirna::core::net_detail {

namespace {

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

RefusalBody read_refusal_body(std::string_view body) {
  RefusalBody out;
  auto value = common::json::json_value_from_str(body);
  if (!value || !value->is_object()) return out;
  out.code = text_member(*value, "code");
  // Callers compare the code with fixed names, so an empty one is dropped; the other texts are
  // kept even when empty.
  if (out.code && out.code->empty()) out.code.reset();
  // Only a non-negative integer counts: fractions, negatives and texts are ignored.
  if (const auto it = value->find("retry_after"); it != value->end() && it->is_number_unsigned()) {
    out.retry_after = it->get<std::uint64_t>();
  }
  out.min_version = text_member(*value, "min_version");
  out.install_url = text_member(*value, "install_url");
  return out;
}

}  // namespace tirna::core::net_detail
