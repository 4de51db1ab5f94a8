/*
 * Answers the device commands of the signed-in account: it loads the device list together with the
 * waiting history transfers, and it disconnects a device. The entry point takes its own shared
 * pointer to the session and lends the session by reference to the coroutines, which await the
 * node and answer through backend.events. A revocation goes from the node's device record to the
 * group leaves and ends with a fresh device list, whether or not it succeeded.
 */
#include "arms/devices.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "loop/shown.hpp"
#include "tasks/device_leaf_removal.hpp"
#include "tasks/history_transfer.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;
using C = BackendCommand;

Task<void> send_devices(const Backend& backend, core::Session& session) {
  // A failed read sends nothing here, while load_devices answers the same failure with an Error.
  if (auto devices = co_await core::my_devices(session)) {
    backend.events.send(BackendEvent::Devices{std::move(*devices), session.device_id()});
  }
}

// Three steps, each whatever became of the one before.
Task<void> load_devices(Backend& backend, core::Session& session) {
  if (auto devices = co_await core::my_devices(session)) {
    backend.events.send(BackendEvent::Devices{std::move(*devices), session.device_id()});
  } else {
    backend.events.send(
        BackendEvent::Error{catalogue_over_chain("gui-backend-spawn-backend-12", std::move(devices).error())});
  }
  if (auto requests = co_await core::pending_history_transfers(session)) {
    backend.events.send(BackendEvent::HistoryTransfers{shown_transfer_requests(std::move(*requests))});
  }
  auto saved = co_await core::pending_history_transfer_request(session);
  // Two layers are tested: the outer one says whether the read worked, the inner one whether a
  // request was saved at all. A failed read and an absent request both stay silent.
  if (saved && *saved) {
    ShownText text = common::Error::message("gui-backend-spawn-backend-13", {{"code", (*saved)->code}});
    backend.events.send(BackendEvent::HistoryTransferStatus{std::move(text), false});
  }
}

// The node disconnects the device; its leaves then go from every conversation. Removals that
// failed before are tried first, so a disconnect also finishes what an earlier one left.
Task<Result<std::vector<FailedLeafRemoval>>> revoke_device(core::Session& session, const common::Uuid& device_id) {
  // The session's own device is refused before any request goes out.
  if (device_id == session.device_id()) co_return common::fail(common::message_error("core-revoke-device-1"));
  const std::string own_name = session.username();
  TIRNA_CO_TRY(auto active, co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::get_user_devices(api, token, own_name);
  }));
  // The keys are sorted while the departing device is still on the fetched list. With devices A, B
  // and C and B revoked, gone_key becomes B's key and kept_keys holds those of A and C.
  LeavesToRemove leaves;
  for (auto& device : active) {
    if (device.id == device_id) {
      leaves.gone_key = std::move(device.signature_pubkey);
    } else {
      leaves.kept_keys.push_back(std::move(device.signature_pubkey));
    }
  }
  // A refusal by the node returns here, before any conversation's leaves are touched.
  TIRNA_CO_CHECK(co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::delete_device(api, token, device_id);
  }));
  TIRNA_CO_TRY(auto failed, co_await retry_pending_device_removals(session));
  TIRNA_CO_TRY(auto now_failed, co_await remove_device_leaves(session, leaves));
  // A conversation that failed in both passes is listed once, with the error of the retry pass: X
  // and Y from the retry and Y and Z from this removal give X, Y, Z.
  for (auto& failure : now_failed) {
    if (std::ranges::find(failed, failure.conversation_id, &FailedLeafRemoval::conversation_id) == failed.end()) {
      failed.push_back(std::move(failure));
    }
  }
  co_return failed;
}

Task<void> revoke(Backend& backend, core::Session& session, const C::RevokeDevice& command) {
  auto revoked = co_await revoke_device(session, command.device_id);
  if (!revoked) {
    backend.events.send(
        BackendEvent::Error{catalogue_over_chain("gui-backend-spawn-backend-18", std::move(revoked).error())});
  } else {
    // The device is not disconnected while a conversation still holds its leaf.
    for (auto& failure : *revoked) {
      ShownText text = common::Error::message(
          "gui-backend-revoke-device-pending-1",
          {{"conversation", failure.conversation_id.to_string()}, {"e", failure.error.chain_text()}});
      backend.events.send(BackendEvent::Error{common::Error::over(std::move(text), std::move(failure.error))});
    }
  }
  // The list is read again after a failure too, because the node may already have dropped the
  // device when a later step failed.
  co_await send_devices(backend, session);
}

}  // namespace

Task<void> run_devices_command(Backend& backend, BackendCommand& command) {
  // This copy keeps the session alive across the awaits, even if backend.signed_in changes
  // meanwhile.
  std::shared_ptr<core::Session> held = backend.signed_in->session;
  if (std::holds_alternative<C::LoadDevices>(command.value)) {
    co_await load_devices(backend, *held);
  } else if (auto* revoke_command = std::get_if<C::RevokeDevice>(&command.value)) {
    co_await revoke(backend, *held, *revoke_command);
  }
}

}  // namespace tirna::backend
