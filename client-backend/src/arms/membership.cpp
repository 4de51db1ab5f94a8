#include "arms/membership.hpp"

#include <memory>
#include <utility>

#include "arms/member_list.hpp"
#include "tasks/member_add.hpp"
#include "tirna/core/servers/conversation_administration.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;

// One error, or the notice and the refreshed members (whose own failure the window does not hear
// of).
Task<void> report(const Backend& backend, core::Session& session, common::Result<void> changed, common::Error notice,
                  const common::Uuid& conversation) {
  if (!changed) {
    backend.events.send(BackendEvent::Error{std::move(changed).error()});
    co_return;
  }
  backend.events.send(BackendEvent::Notice{std::move(notice)});
  (void)co_await send_members(backend.events, session, conversation);
}

Task<void> add_member(Backend& backend, core::Session& session, const C::AddMember& command) {
  auto added = co_await add_conversation_member(session, command.conversation_id, command.username);
  // The notice names the user as typed.
  common::Error notice = common::Error::message("gui-backend-spawn-backend-26", {{"username", command.username}});
  co_await report(backend, session, std::move(added), std::move(notice), command.conversation_id);
}

Task<void> remove_member(Backend& backend, core::Session& session, const C::RemoveMember& command) {
  auto removed = co_await core::remove_member(session, command.conversation_id, command.user_id);
  common::Error notice = common::Error::message("gui-backend-spawn-backend-27");
  co_await report(backend, session, std::move(removed), std::move(notice), command.conversation_id);
}

}  // namespace

Task<void> run_membership_command(Backend& backend, BackendCommand& command) {
  std::shared_ptr<core::Session> held = backend.signed_in->session;
  if (auto* add = std::get_if<C::AddMember>(&command.value)) {
    co_await add_member(backend, *held, *add);
  } else if (auto* remove = std::get_if<C::RemoveMember>(&command.value)) {
    co_await remove_member(backend, *held, *remove);
  }
}

}  // namespace tirna::backend
