#pragma once
// The account's devices, the moving of the history between them, the check of a typed secret,
// and the login names of a conversation's members.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/requests/history_transfer.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/wire/devices.hpp"
#include "tirna/core/wire/history_transfer.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// This device's own history request while it waits for another device to answer it.
using PendingHistoryRequest = SavedHistoryRequest;

// Another device's history request as the user confirms it: the code to compare on both screens.
struct PendingHistoryTransfer {
  std::string device_name;
  common::Uuid id;
  std::string code;
  bool operator==(const PendingHistoryTransfer&) const = default;
};

// The account's devices in the node's order.
platform::async::Task<common::Result<std::vector<MyDevice>>> my_devices(Session& session);

// Whether to offer fetching the history from another device: the offer is set, no own request is
// saved, and another device of the account is not disconnected. Without such a device the offer
// is withdrawn for good.
platform::async::Task<common::Result<bool>> check_history_offer(Session& session);

// The saved own request; none when nothing (or the empty value) is saved.
platform::async::Task<common::Result<std::optional<PendingHistoryRequest>>> pending_history_transfer_request(
    Session& session);

// The other devices' requests whose signature by the account's identity key verifies, in the
// node's order; this device's own request is left out, one with a bad signature is left out with
// a diagnostic line.
platform::async::Task<common::Result<std::vector<HistoryTransferRequest>>> history_transfers(Session& session);
platform::async::Task<common::Result<std::vector<PendingHistoryTransfer>>> pending_history_transfers(
    Session& session);

// Succeeds when `secret` is the account's recovery phrase (checked without a request) or its
// password (one exchange with the node); fails with "core-verify-current-secret-1" otherwise,
// whatever went wrong.
platform::async::Task<common::Result<void>> verify_current_secret(Session& session, std::string_view secret);

// The members as (user id, login name) in the node's order; refreshes the display-name cache.
platform::async::Task<common::Result<std::vector<std::pair<common::Uuid, std::string>>>>
conversation_member_usernames(Session& session, const common::Uuid& conversation_id);

}  // namespace tirna::core
