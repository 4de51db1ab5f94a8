/*
 * Brings the window up to date once a block or unblock has ended, sending events in a fixed order
 * and then handing the stored conversations to the history loader.
 */
#include "tasks/after_block_change.hpp"

#include <utility>

#include "loop/shown.hpp"
#include "tasks/history.hpp"
#include "tirna/core/session/people.hpp"

namespace tirna::backend {

platform::async::Task<void> after_block_change(Backend& backend, const std::shared_ptr<core::Session>& session,
                                               common::Result<void> outcome) {
  const EventSink& events = backend.events;
  if (!outcome) {
    co_return events.send(
        BackendEvent::Error{catalogue_over_chain("gui-backend-after-block-change-1", std::move(outcome).error())});
  }
  // A failed read here only skips this event; the histories are still reloaded.
  if (auto blocked = co_await core::blocked_users(*session)) events.send(BackendEvent::BlockedUsers{std::move(*blocked)});
  auto conversations = co_await core::stored_conversations(*session);
  // Leaving before the reset keeps the histories already on screen when there is nothing to
  // replace them with.
  if (!conversations) co_return;
  events.send(BackendEvent::HistoriesReset{});
  co_await load_history_task(backend, session, *conversations);
}

}  // namespace tirna::backend
