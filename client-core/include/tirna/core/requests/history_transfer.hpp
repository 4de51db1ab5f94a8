#pragma once
// Moving the history between the account's devices: a new device asks, an older device lists
// the requests and uploads the sealed history, and the new device downloads it. These requests
// carry only what the cryptography library made; they seal and open nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/requests/limits.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// POST /history_transfers {"device_id", "hpke_pubkey", "signature"}: the new transfer's id.
platform::async::Task<common::Result<common::Uuid>> post_history_transfer(const NodeApi& api, std::string_view token,
                                                                          common::Uuid device_id,
                                                                          common::ByteView hpke_pubkey,
                                                                          common::ByteView signature);

// One pending request of another device, its keys decoded; nothing here checks the signature.
struct HistoryTransferRequest {
  common::Uuid id;
  common::Uuid device_id;
  std::string device_name;
  common::Bytes hpke_pubkey;
  common::Bytes signature;
};

// GET /history_transfers: in the node's order; a key that is not base64 fails the whole list.
platform::async::Task<common::Result<std::vector<HistoryTransferRequest>>> get_history_transfers(
    const NodeApi& api, std::string_view token);

// GET /history_transfers/{id}/blob?device_id=… as a download: the sealed history as sent, or
// none while the node answers 202 (not uploaded yet); at most kHistoryBlobLimit bytes unless given.
platform::async::Task<common::Result<std::optional<common::Bytes>>> get_history_transfer_blob(
    const NodeApi& api, std::string_view token, common::Uuid transfer_id, common::Uuid device_id,
    DownloadLimits limits = {});

// PUT /history_transfers/{id}/blob with the sealed history as the whole body, without a content
// type, under the upload limit of its length.
platform::async::Task<common::Result<void>> put_history_transfer_blob(const NodeApi& api, std::string_view token,
                                                                      common::Uuid transfer_id, common::Bytes sealed,
                                                                      UploadLimit limit = {});

}  // namespace tirna::core
