/*
 * Requests, approves and dismisses the transfer of history between devices. Request and approval
 * report their outcome as a HistoryTransferStatus through one helper, whose flag is true for the
 * failures and false for a code to show or a history that was sent. A dismissal drops its result
 * and sends no event from here.
 */
#include "arms/history_transfer.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "loop/shown.hpp"
#include "tasks/history_transfer.hpp"
#include "tirna/core/session/devices.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;

void status(const Backend& backend, ShownText text, bool settled) {
  backend.events.send(BackendEvent::HistoryTransferStatus{std::move(text), settled});
}

Task<void> request(Backend& backend, core::Session& session) {
  auto code = co_await request_history_transfer(session);
  // The helper returns void, so this one statement sends the failure and ends the coroutine; the
  // code is read only past this check.
  if (!code) co_return status(backend, catalogue_over_chain("gui-backend-spawn-backend-15", std::move(code).error()), true);
  status(backend, common::Error::message("gui-backend-spawn-backend-14", {{"code", *code}}), false);
}

Task<void> approve(Backend& backend, core::Session& session, const C::ApproveHistoryTransfer& command) {
  auto sent = co_await send_history(session, command.transfer_id);
  if (sent) {
    status(backend, common::Error::message("gui-backend-spawn-backend-16", {{"n", std::to_string(*sent)}}), false);
  } else {
    status(backend, catalogue_over_chain("gui-backend-spawn-backend-17", std::move(sent).error()), true);
  }
  // The pending requests are read again after success and failure alike, so the window's list
  // follows either outcome. If this read fails, the status already sent is the whole answer.
  if (auto pending = co_await core::pending_history_transfers(session)) {
    backend.events.send(BackendEvent::HistoryTransfers{shown_transfer_requests(std::move(*pending))});
  }
}

}  // namespace

Task<void> run_history_transfer_command(Backend& backend, BackendCommand& command) {
  // The shared pointer is held here because the coroutines below take the session by reference
  // across their awaits.
  std::shared_ptr<core::Session> held = backend.signed_in->session;
  if (std::holds_alternative<C::RequestHistoryTransfer>(command.value)) {
    co_await request(backend, *held);
  } else if (std::holds_alternative<C::DismissHistoryOffer>(command.value)) {
    (void)co_await dismiss_history_offer(*held);
  } else if (auto* approval = std::get_if<C::ApproveHistoryTransfer>(&command.value)) {
    co_await approve(backend, *held, *approval);
  }
}

}  // namespace tirna::backend
