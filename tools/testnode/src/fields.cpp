/*
 * Checks and converts single members of a JSON body. Lookups go through member(), which gives a
 * null pointer for an absent or null member; required() turns that into a refusal, the optional
 * readers into nullopt. A failed check ends in bad(), which throws through refuse(), so the code
 * after it can use the value without testing again.
 */
#include "fields.hpp"

#include <cstdint>

#include "codec.hpp"
#include "router.hpp"

namespace tirna::testnode::fields {

void bad(std::string_view key) { refuse(400, "bad_request", {{"detail", key}}); }

namespace {

const nlohmann::json* member(const nlohmann::json& body, std::string_view key) {
  const auto found = body.find(key);
  return found == body.end() || found->is_null() ? nullptr : &*found;
}

// The reference points into body, so it is good only as long as body is.
const nlohmann::json& required(const nlohmann::json& body, std::string_view key) {
  const nlohmann::json* value = member(body, key);
  if (!value) bad(key);
  return *value;
}

}  // namespace

std::string text(const nlohmann::json& body, std::string_view key) {
  const auto& value = required(body, key);
  if (!value.is_string()) bad(key);
  return value.get<std::string>();
}

std::optional<std::string> optional_text(const nlohmann::json& body, std::string_view key) {
  const nlohmann::json* value = member(body, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) bad(key);
  return value->get<std::string>();
}

bool flag(const nlohmann::json& body, std::string_view key) {
  const auto& value = required(body, key);
  if (!value.is_boolean()) bad(key);
  return value.get<bool>();
}

std::optional<bool> optional_flag(const nlohmann::json& body, std::string_view key) {
  const nlohmann::json* value = member(body, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) bad(key);
  return value->get<bool>();
}

std::int64_t integer(const nlohmann::json& body, std::string_view key) {
  auto value = optional_integer(body, key);
  if (!value) bad(key);
  return *value;
}

std::optional<std::int64_t> optional_integer(const nlohmann::json& body, std::string_view key) {
  const nlohmann::json* value = member(body, key);
  if (!value) return std::nullopt;
  // The parser stores non-negative integers as unsigned, so 5 is taken here and -5 by the last
  // return. 9223372036854775808, one above INT64_MAX, fails this test and is refused below, as is
  // 1.0, which is stored as floating point.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= INT64_MAX) return value->get<std::int64_t>();
  if (!value->is_number_integer() || value->is_number_unsigned()) bad(key);
  return value->get<std::int64_t>();
}

std::uint64_t unsigned_integer(const nlohmann::json& body, std::string_view key) {
  const auto& value = required(body, key);
  if (!value.is_number_unsigned()) bad(key);
  return value.get<std::uint64_t>();
}

common::Uuid uuid(const nlohmann::json& body, std::string_view key) {
  const std::string value = text(body, key);
  auto id = common::Uuid::parse(value);
  if (!id) bad(key);
  return *id;
}

std::vector<std::string> texts(const nlohmann::json& body, std::string_view key) {
  const auto& value = required(body, key);
  if (!value.is_array()) bad(key);
  std::vector<std::string> out;
  // One element of the wrong kind refuses the whole list; an empty array gives an empty vector.
  for (const auto& element : value) {
    if (!element.is_string()) bad(key);
    out.push_back(element.get<std::string>());
  }
  return out;
}

common::Bytes base64(const nlohmann::json& body, std::string_view key, std::optional<std::size_t> size) {
  auto bytes = from_base64(text(body, key));
  if (!bytes || (size ? bytes->size() != *size : bytes->empty())) bad(key);
  return *bytes;
}

}  // namespace tirna::testnode::fields
