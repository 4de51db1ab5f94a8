#include "tasks/admin_probe_task.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "tirna/core/session/authed_call.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;

// A GET of the administration API. The arguments are named locals: GCC 12 may destroy a
// temporary that spans a co_await twice.
Task<common::Result<nlohmann::json>> admin_page_json(core::Session& session, std::string path) {
  std::string method = "GET";
  std::optional<nlohmann::json> no_body;
  co_return co_await core::admin_request(session, std::move(method), std::move(path), std::move(no_body));
}

// One page as JSON text; null when it could not be read.
Task<std::string> admin_page(core::Session& session, std::string path) {
  auto reply = co_await admin_page_json(session, std::move(path));
  co_return reply ? reply->dump() : std::string("null");
}

Task<bool> is_admin(core::Session& session) {
  std::string path = "/admin/me";
  auto me = co_await admin_page_json(session, std::move(path));
  if (!me || !me->is_object()) co_return false;
  const auto member = me->find("is_admin");
  co_return member != me->end() && member->is_boolean() && member->get<bool>();
}

}  // namespace

Task<void> admin_probe_task(core::Session& session, const EventSink& events) {
  if (!co_await is_admin(session)) co_return events.send(BackendEvent::NodeAdmin{std::nullopt});
  using namespace boost::asio::experimental::awaitable_operators;
  // All six in flight at once within this task; the join ends when the last one has.
  auto together = admin_page(session, "/admin/stats") && admin_page(session, "/admin/health") &&
                  admin_page(session, "/admin/settings") && admin_page(session, "/admin/invites") &&
                  admin_page(session, "/admin/users") && admin_page(session, "/admin/reports");
  auto [stats, health, settings, invites, users, reports] = co_await std::move(together);
  events.send(BackendEvent::NodeAdmin{NodeAdminData{std::move(stats), std::move(health), std::move(settings),
                                                    std::move(invites), std::move(users), std::move(reports)}});
}

}  // namespace tirna::backend
