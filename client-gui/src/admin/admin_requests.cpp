/*
 * Turns panel actions into a method, a path and an optional JSON body, and reads single fields out
 * of the node's answers without throwing on a missing or mistyped value. Nothing is sent here;
 * callers pass the finished request on.
 */
#include "admin/admin_requests.hpp"

#include <limits>

namespace tirna::gui {
namespace {

// A dot is not kept, so ".." becomes "%2E%2E" and cannot stand as a parent-directory segment.
bool kept_as_is(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '~';
}

AdminRequest post(std::string path, std::optional<nlohmann::json> body = std::nullopt) {
  return AdminRequest{"POST", std::move(path), body ? std::optional(body->dump()) : std::nullopt};
}

}  // namespace

std::string path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Reading bytes as unsigned keeps c >> 4 within 0 to 15 for non-ASCII text too; '/' is 0x2F and
  // becomes "%2F".
  for (const unsigned char c : text) {
    if (kept_as_is(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

AdminRequest registration_mode_request(std::string_view mode) {
  return AdminRequest{"PUT", "/admin/settings", nlohmann::json{{"registration_mode", mode}}.dump()};
}

AdminRequest create_node_invite_request() {
  return post("/admin/invites", nlohmann::json{{"max_uses", 1}, {"valid_days", 7}, {"grants_admin", false}});
}

AdminRequest account_request(std::string_view user_id, bool enable) {
  return post("/admin/users/" + path_segment(user_id) + "/" + (enable ? "enable" : "disable"));
}

AdminRequest resolve_node_report_request(std::int64_t report_id, std::string_view resolution) {
  return post("/admin/reports/" + std::to_string(report_id) + "/resolve", nlohmann::json{{"resolution", resolution}});
}

std::optional<std::string> json_text(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::int64_t node_report_id(const nlohmann::json& report) {
  if (!report.is_object()) return 0;
  const auto id = report.find("id");
  if (id == report.end()) return 0;
  // This test must come first, because is_number_integer is also true for unsigned values. An id
  // of 2^63 would turn negative in the cast, so it yields 0.
  if (id->is_number_unsigned()) {
    const auto value = id->get<std::uint64_t>();
    return value <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(value) : 0;
  }
  return id->is_number_integer() ? id->get<std::int64_t>() : 0;
}

}  // namespace tirna::gui
