#pragma once
// Reading the members of a request body; a member that is missing or of the wrong kind refuses
// the request with 400 "bad_request" naming it. Optional members may be absent or null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::testnode::fields {

std::string text(const nlohmann::json& body, std::string_view key);
std::optional<std::string> optional_text(const nlohmann::json& body, std::string_view key);
bool flag(const nlohmann::json& body, std::string_view key);
std::optional<bool> optional_flag(const nlohmann::json& body, std::string_view key);
std::int64_t integer(const nlohmann::json& body, std::string_view key);
std::optional<std::int64_t> optional_integer(const nlohmann::json& body, std::string_view key);
std::uint64_t unsigned_integer(const nlohmann::json& body, std::string_view key);
common::Uuid uuid(const nlohmann::json& body, std::string_view key);
std::vector<std::string> texts(const nlohmann::json& body, std::string_view key);
// Standard base64 with padding, decoding to `size` bytes when given (to at least one byte when
// not); the decoded bytes.
common::Bytes base64(const nlohmann::json& body, std::string_view key, std::optional<std::size_t> size = {});

[[noreturn]] void bad(std::string_view key);

}  // namespace tirna::testnode::fields
