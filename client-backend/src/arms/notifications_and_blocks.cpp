/*
 * Sets notification levels and do-not-disturb, and lists, blocks and unblocks users. A setting is
 * written to the node first and then read back, so that the window is shown what the node holds.
 * The block and unblock coroutines send no events themselves: they return a Result, which the
 * dispatcher passes on to after_block_change with the shared session.
 */
#include "arms/notifications_and_blocks.hpp"

#include <optional>
#include <string>
#include <utility>

#include "loop/shown.hpp"
#include "tasks/after_block_change.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/requests/people.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/links.hpp"
#include "tirna/core/session/notification_levels.hpp"
#include "tirna/core/session/people.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;
using E = BackendEvent;

Task<void> set_notification_level(Backend& backend, core::Session& session, const C::SetNotificationLevel& command) {
  auto set = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::put_conversation_notifications(api, token, command.conversation_id, command.level);
  });
  if (!set) {
    co_return backend.events.send(E::Error{catalogue_over_chain("gui-backend-spawn-backend-20", std::move(set).error())});
  }
  // The levels are read back as a whole, not just the one that changed. If that read fails the
  // change still stands and no event is sent.
  if (auto levels = co_await core::notification_levels(session)) {
    backend.events.send(E::NotificationLevels{std::move(*levels)});
  }
}

// After an accepted change exactly one DoNotDisturb follows: the node's value, or the one sent
// when it cannot be read back.
Task<void> set_do_not_disturb(Backend& backend, core::Session& session, const C::SetDoNotDisturb& command) {
  // The view points into command.until, which outlives the awaited request. Without an end time
  // the optional stays empty and is passed on that way.
  std::optional<std::string_view> until;
  if (command.until) until = *command.until;
  auto set = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::put_dnd(api, token, until);
  });
  if (!set) {
    co_return backend.events.send(E::Error{catalogue_over_chain("gui-backend-spawn-backend-21", std::move(set).error())});
  }
  auto now = co_await core::dnd(session);
  // The test asks whether the read worked, not whether a time is set. If T was sent and the read
  // fails, the event carries T; if the read works and finds no time, the event carries none.
  backend.events.send(E::DoNotDisturb{now ? std::move(*now) : command.until});
}

Task<void> load_blocked_users(Backend& backend, core::Session& session) {
  auto blocked = co_await core::blocked_users(session);
  if (!blocked) {
    co_return backend.events.send(
        E::Error{catalogue_over_chain("gui-backend-spawn-backend-19", std::move(blocked).error())});
  }
  backend.events.send(E::BlockedUsers{std::move(*blocked)});
}

// The list is read again at once, so that the session's blocked set matches the node.
Task<common::Result<void>> renew_blocked_set(core::Session& session) {
  // The list itself is dropped, as the call is made for its effect on the session. Its error
  // becomes the outcome of the block or unblock, although the node has accepted the change by
  // then.
  TIRNA_CO_CHECK(co_await core::blocked_users(session));
  co_return common::Result<void>{};
}

Task<common::Result<void>> block(core::Session& session, const std::string& typed) {
  // The typed name is resolved first, and a name that cannot be resolved returns before the node
  // is asked to block anyone.
  TIRNA_CO_TRY(const std::string name, core::resolve_username(session, typed));
  TIRNA_CO_CHECK(co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::post_block(api, token, name);
  }));
  co_return co_await renew_blocked_set(session);
}

Task<common::Result<void>> unblock(core::Session& session, const common::Uuid& user_id) {
  // Unblocking goes by user id, so unlike block it has no name to resolve.
  TIRNA_CO_CHECK(co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::delete_block(api, token, user_id);
  }));
  co_return co_await renew_blocked_set(session);
}

}  // namespace

Task<void> run_notifications_and_blocks_command(Backend& backend, BackendCommand& command) {
  // The session is held for the whole command; after_block_change receives this shared pointer,
  // the other coroutines only a reference.
  const std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  if (auto* level = std::get_if<C::SetNotificationLevel>(&command.value)) {
    co_await set_notification_level(backend, session, *level);
  } else if (auto* quiet = std::get_if<C::SetDoNotDisturb>(&command.value)) {
    co_await set_do_not_disturb(backend, session, *quiet);
  } else if (std::holds_alternative<C::LoadBlockedUsers>(command.value)) {
    co_await load_blocked_users(backend, session);
  } else if (auto* blocking = std::get_if<C::BlockUser>(&command.value)) {
    auto outcome = co_await block(session, blocking->username);
    // The outcome is handed over whether the block succeeded or failed, so both cases are dealt
    // with there and not here.
    co_await after_block_change(backend, held, std::move(outcome));
  } else if (auto* unblocking = std::get_if<C::UnblockUser>(&command.value)) {
    auto outcome = co_await unblock(session, unblocking->user_id);
    co_await after_block_change(backend, held, std::move(outcome));
  }
}

}  // namespace tirna::backend
