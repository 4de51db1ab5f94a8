#include "tasks/after_block_change.hpp"

#include <utility>

#include "loop/shown.hpp"
#include "tirna/core/session/people.hpp"

namespace tirna::backend {

platform::async::Task<void> after_block_change(core::Session& session, const EventSink& events,
                                               common::Result<void> outcome) {
  if (!outcome) {
    co_return events.send(
        BackendEvent::Error{catalogue_over_chain("gui-backend-after-block-change-1", std::move(outcome).error())});
  }
  if (auto blocked = co_await core::blocked_users(session)) events.send(BackendEvent::BlockedUsers{std::move(*blocked)});
  if (auto conversations = co_await core::stored_conversations(session); !conversations) co_return;
  events.send(BackendEvent::HistoriesReset{});
}

}  // namespace tirna::backend
