/*
 * Reads the requested moderation lists one after another and gathers them in a single event. Each
 * read passes through kept_or_shown, which turns a failure into an error event and an absent list,
 * so one failed read does not stop the next.
 */
#include "tasks/server_moderation_task.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "tirna/core/requests/server_roles.hpp"
#include "tirna/core/requests/moderation.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::backend {
namespace {

// The list, or none after showing why it could not be read.
template <class T>
std::optional<T> kept_or_shown(common::Result<T> read, const EventSink& events) {
  if (read) return std::move(*read);
  events.send(BackendEvent::Error{std::move(read).error()});
  return std::nullopt;
}

}  // namespace

platform::async::Task<void> server_moderation_task(core::Session& session, const EventSink& events,
                                                   const common::Uuid& server_id, ModerationLists lists) {
  // A list that was not asked for and one that failed both stay none. If the bans fail and the log
  // is read, the window gets an error, then an event with `mod_log` alone.
  BackendEvent::ServerModeration found{.bans = std::nullopt, .mod_log = std::nullopt, .invites = std::nullopt,
                                       .server_id = server_id};
  if (lists.bans_and_log) {
    auto bans = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
      return core::get_server_bans(api, token, server_id);
    });
    found.bans = kept_or_shown(std::move(bans), events);
    auto log = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
      return core::get_mod_log(api, token, server_id);
    });
    found.mod_log = kept_or_shown(std::move(log), events);
  }
  if (lists.invites) {
    auto invites = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
      return core::get_server_invites(api, token, server_id);
    });
    found.invites = kept_or_shown(std::move(invites), events);
  }
  // Sent even when no list was requested, then carrying just the server id.
  events.send(std::move(found));
}

}  // namespace tirna::backend
