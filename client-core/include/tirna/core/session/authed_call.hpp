#pragma once
// The authenticated call every node operation of the session runs through: one request, and
// after a 401 one re-login (a challenge signed with the identity key, then login) and one repeat.
//
// A request factory makes one request task per attempt; the task reads the current token
// itself, so the repeat carries the token the re-login stored.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tirna/common/error.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Signs in again unless the token differs from `seen` (another task renewed it meanwhile), under
// the session's re-login lock. A login reply naming another account than the session's is
// refused with "core-relogin-1" and the token is kept. Fails with the challenge's or the
// login's failure; the token is then unchanged.
platform::async::Task<common::Result<void>> relogin(Session& session, std::string_view seen);

// True when `failure` holds a refusal with status 401 (also beneath a catalogue message) and the
// re-login succeeded; false for every other failure; the re-login's failure when it failed.
platform::async::Task<common::Result<bool>> relogin_if_unauthorized(Session& session, const common::Error& failure,
                                                                    std::string_view seen);

// Runs the task `make_task()` makes; after a 401 and a successful re-login, runs one new task
// and returns its result as it comes. A failed re-login is returned in place of the 401.
template <class Factory>
auto authed_call(Session& session, Factory make_task) -> std::invoke_result_t<Factory&> {
  const std::string seen = co_await session.current_token();
  auto first = co_await make_task();
  if (first) co_return first;
  auto signed_in_again = co_await relogin_if_unauthorized(session, first.error(), seen);
  if (!signed_in_again) co_return std::unexpected(std::move(signed_in_again).error());
  if (!*signed_in_again) co_return first;
  co_return co_await make_task();
}

// One attempt of a request function: reads the current token, then awaits
// `request(session.api(), token)`.
template <class Request>
auto request_task(Session& session, Request request)
    -> std::invoke_result_t<Request&, const NodeApi&, std::string_view> {
  const std::string token = co_await session.current_token();
  co_return co_await request(session.api(), std::string_view(token));
}

// authed_call over request_task: the usual way an operation calls a request function, e.g.
//   authed_request(session, [&](const NodeApi& api, std::string_view token) { return get_servers(api, token); })
template <class Request>
auto authed_request(Session& session, Request request)
    -> std::invoke_result_t<Request&, const NodeApi&, std::string_view> {
  return authed_call(session, [&session, request] { return request_task(session, request); });
}

// The administrator's call: `method` (any method name) to the API base followed by `path`,
// with the JSON `body` when given, through authed_call; the reply as one JSON value, null for
// an empty or blank reply.
platform::async::Task<common::Result<nlohmann::json>> admin_request(Session& session, std::string method,
                                                                    std::string path,
                                                                    std::optional<nlohmann::json> body);

}  // namespace tirna::core
