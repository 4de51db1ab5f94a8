/*
 * Carries out the window's administration requests and the administration probe. A request has to
 * pass the path rule and, if it has a body, the JSON parse before it reaches the node; both
 * refusals use the same message. Commands other than AdminRequest run the probe alone.
 */
#include "arms/node_admin.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "arms/admin_request_rule.hpp"
#include "tasks/admin_probe_task.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;
using E = BackendEvent;

// The window picks the change; the path is held to the administration API before anything is sent.
Task<void> admin_request(Backend& backend, core::Session& session, C::AdminRequest& command) {
  if (!is_allowed_admin_request(command.method, command.path)) {
    co_return backend.events.send(E::Error{common::Error::message("gui-backend-admin-request-1")});
  }
  std::optional<nlohmann::json> body;
  if (command.body) {
    // The last argument turns exceptions off, so malformed text such as "{" yields a discarded
    // value, which the next line refuses. Without a body the optional stays empty, which differs
    // from a body that is JSON null.
    body = nlohmann::json::parse(*command.body, nullptr, false);
    if (body->is_discarded()) co_return backend.events.send(E::Error{common::Error::message("gui-backend-admin-request-1")});
  }
  auto reply = co_await core::admin_request(session, std::move(command.method), std::move(command.path), std::move(body));
  if (!reply) co_return backend.events.send(E::Error{std::move(reply).error()});
  // The reply's type is tested before the look-up. {"link": "abc"} sends abc, while {"link": 5},
  // an array or an object without the key sends no AdminResponse and is not an error.
  if (reply->is_object()) {
    if (const auto link = reply->find("link"); link != reply->end() && link->is_string()) {
      backend.events.send(E::AdminResponse{link->get<std::string>()});
    }
  }
  // Only an accepted request gets this far, so the probe runs after the change and is skipped on
  // each refusal above.
  co_await admin_probe_task(session, backend.events);
}

}  // namespace

Task<void> run_node_admin_command(Backend& backend, BackendCommand& command) {
  const std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  if (auto* request = std::get_if<C::AdminRequest>(&command.value)) {
    co_await admin_request(backend, session, *request);
  } else {
    co_await admin_probe_task(session, backend.events);
  }
}

}  // namespace tirna::backend
