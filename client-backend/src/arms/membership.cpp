/*
 * Adds and removes conversation members and tells the window how it went. Both commands run their
 * change first and then pass its result, with a notice prepared for the success case, to one
 * reporting coroutine. An addition that answers a join request looks up the requester's name
 * before the change.
 */
#include "arms/membership.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "arms/member_list.hpp"
#include "tasks/member_add.hpp"
#include "tirna/core/servers/conversation_administration.hpp"
#include "tirna/core/servers/listings.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;

// One error, or the notice and the refreshed members (whose own failure the window does not hear
// of).
Task<void> report(const Backend& backend, core::Session& session, common::Result<void> changed, common::Error notice,
                  const common::Uuid& conversation) {
  // A failed change ends here: the prepared notice is dropped and the member list is not read
  // again.
  if (!changed) {
    backend.events.send(BackendEvent::Error{std::move(changed).error()});
    co_return;
  }
  backend.events.send(BackendEvent::Notice{std::move(notice)});
  (void)co_await send_members(backend.events, session, conversation);
}

// The name of the user whose join request is still pending.
Task<common::Result<std::string>> requester_name(core::Session& session, const common::Uuid& conversation,
                                                 const common::Uuid& requester) {
  // The requests are fetched anew for each approval, so one that is no longer listed ends in an
  // error and not in an addition.
  TIRNA_CO_TRY(auto requests, co_await core::list_join_requests(session, conversation));
  const auto request = std::ranges::find(requests, requester, &core::JoinRequestEntry::user_id);
  if (request == requests.end()) co_return std::unexpected(common::Error::message("gui-backend-approve-join-request-1"));
  co_return std::move(request->username);
}

Task<void> add_member(Backend& backend, core::Session& session, const C::AddMember& command) {
  std::string username = command.username;
  // With a requester the name comes from the pending request and replaces command.username;
  // without one the typed name is used as it stands. A failed look-up returns before anyone is
  // added.
  if (command.requester) {
    auto current = co_await requester_name(session, command.conversation_id, *command.requester);
    if (!current) co_return backend.events.send(BackendEvent::Error{std::move(current).error()});
    username = std::move(*current);
  }
  auto added = co_await add_conversation_member(session, command.conversation_id, username);
  // The notice names the user as typed.
  common::Error notice = common::Error::message("gui-backend-spawn-backend-26", {{"username", username}});
  co_await report(backend, session, std::move(added), std::move(notice), command.conversation_id);
}

Task<void> remove_member(Backend& backend, core::Session& session, const C::RemoveMember& command) {
  // Removal goes by user id, so no name has to be looked up and the notice carries none.
  auto removed = co_await core::remove_member(session, command.conversation_id, command.user_id);
  common::Error notice = common::Error::message("gui-backend-spawn-backend-27");
  co_await report(backend, session, std::move(removed), std::move(notice), command.conversation_id);
}

}  // namespace

Task<void> run_membership_command(Backend& backend, BackendCommand& command) {
  // Holding the session here keeps the references passed below valid while the change and the
  // refresh are awaited.
  std::shared_ptr<core::Session> held = backend.signed_in->session;
  if (auto* add = std::get_if<C::AddMember>(&command.value)) {
    co_await add_member(backend, *held, *add);
  } else if (auto* remove = std::get_if<C::RemoveMember>(&command.value)) {
    co_await remove_member(backend, *held, *remove);
  }
}

}  // namespace tirna::backend
