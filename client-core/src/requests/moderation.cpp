/*
 * Files reports about messages and lets moderators list and resolve them, and reads a server's
 * moderation log. The same report calls serve one server or the whole node, depending on whether a
 * server id is given; reports_url makes that choice. Filing is the delicate part: its reply is
 * read as loose JSON and the id checked by hand, so that an accepted report with an unusable id
 * can be told apart from a failed request.
 */
#include "tirna/core/requests/moderation.hpp"

#include <limits>

#include "frame.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/requests/accepted.hpp"

namespace tirna::core {

using namespace request_frame;

namespace {

// Only a JSON integer in the signed 64-bit range: no fraction, no exponent, no text.
std::optional<std::int64_t> report_id_of(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto id = reply.find("id");
  if (id == reply.end()) return std::nullopt;
  // Unsigned values are tested first because is_number_integer accepts them too, and reading a
  // large one as signed would wrap. 9223372036854775807 passes, 9223372036854775808 gives none,
  // and a negative integer falls through to the signed branch.
  if (id->is_number_unsigned()) {
    const auto value = id->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (id->is_number_integer()) return id->get<std::int64_t>();
  return std::nullopt;
}

// With a server id the path lies under that server, without one under /admin. Resolving report 42
// with no server id therefore posts to /admin/reports/42/resolve.
std::string reports_url(const NodeApi& api, const std::optional<common::Uuid>& server_id) {
  return server_id ? server_url(api, *server_id) + "/reports" : api.base + "/admin/reports";
}

}  // namespace

Task<common::Result<std::int64_t>> report(const NodeApi& api, std::string_view token, common::Uuid conversation_id,
                                          std::int64_t message_id, std::string_view text,
                                          std::optional<std::string_view> reason) {
  Call call{.method = http::Method::post,
            .url = api.base + "/reports",
            .token = token,
            .json = Json{{"conversation_id", conversation_id.to_string()},
                         {"message_id", message_id},
                         {"reason", or_null(reason)},
                         {"text", text}}};
  // Read as plain JSON, so a missing or odd id does not already fail in the reader and lose the
  // fact that the request itself went through.
  TIRNA_CO_TRY(auto reply, co_await send_read_created(api, std::move(call), read_json_value));
  if (auto id = report_id_of(reply)) co_return *id;
  // The AcceptedWithoutId detail lets a caller tell this case from a request that failed, where
  // filing again would be reasonable.
  co_return common::fail(
      common::Error::with_detail(common::message_error("core-report-1"), std::make_shared<AcceptedWithoutId>()));
}

Task<common::Result<void>> post_report_resolve(const NodeApi& api, std::string_view token,
                                               std::optional<common::Uuid> server_id, std::int64_t report_id,
                                               std::string_view resolution) {
  return send_unit(api, {.method = http::Method::post,
                         .url = reports_url(api, server_id) + "/" + segment(report_id) + "/resolve",
                         .token = token,
                         .json = Json{{"resolution", resolution}}});
}

Task<common::Result<std::vector<Report>>> get_reports(const NodeApi& api, std::string_view token,
                                                      std::optional<common::Uuid> server_id) {
  return send_read(api, {.url = reports_url(api, server_id), .token = token}, read_reports);
}

Task<common::Result<std::vector<ModLogEntry>>> get_mod_log(const NodeApi& api, std::string_view token,
                                                           common::Uuid server_id) {
  return send_read(api, {.url = server_url(api, server_id) + "/mod_log", .token = token}, read_mod_log);
}

}  // namespace tirna::core
