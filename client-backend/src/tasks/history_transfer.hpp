#pragma once
// Moving the history to a new device of the account. The new device registers a signed request
// with a one-time key and shows its 6-digit code; the old device, once the user has compared the
// codes, seals its stored messages (with copies of their files uploaded for the new device) to
// that key; the new device's periodic sync polls for the sealed history and imports it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/backend/events.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// Other devices' requests as the window lists them.
std::vector<HistoryTransferRequest> shown_transfer_requests(std::vector<core::PendingHistoryTransfer> pending);

// Writes "history_offer", so the new-device banner is not offered again.
platform::async::Task<common::Result<void>> dismiss_history_offer(core::Session& session);

// Registers the request, keeps its private key in the store ("history_transfer_request") and
// returns the code. A request the node took stays there when a later step fails.
platform::async::Task<common::Result<std::string>> request_history_transfer(core::Session& session);

// Seals the stored history to the request `transfer_id` of another device and uploads it;
// returns the number of messages sent. "core-send-history-1" when the node no longer lists it.
platform::async::Task<common::Result<std::size_t>> send_history(core::Session& session,
                                                                const common::Uuid& transfer_id);

// The periodic sync's history step: none while no request is pending or its history has not been
// uploaded yet; otherwise the number of messages imported. The pending request is cleared only
// once the import has succeeded, so a failed import is tried again at the next poll; a request
// the node forgot (404) is cleared with "core-poll-history-transfer-1".
platform::async::Task<common::Result<std::optional<std::size_t>>> poll_history_transfer(core::Session& session);

}  // namespace tirna::backend
