#pragma once
// History transfer between the user's devices: the pending requests, the reply to posting one,
// and the request this device keeps in its key-value store ("history_transfer_request").

#include <string>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

// One entry of GET /history_transfers (the record "Raw" on the wire); base64 kept as text.
struct HistoryTransferRaw {
  common::Uuid id;
  common::Uuid device_id;
  std::string device_name;
  std::string hpke_pubkey;
  std::string signature;
};

// POST /history_transfers.
struct HistoryTransferIdResp {
  common::Uuid id;
};

// The saved request (the record "Saved"): stored as {"code":…,"id":…,"private":[bytes…]}.
struct SavedHistoryRequest {
  common::Uuid id;
  common::SecretBytes private_key;  // the key "private"
  std::string code;
};

common::Result<std::vector<HistoryTransferRaw>> read_history_transfers(common::json::Input body);
common::Result<HistoryTransferIdResp> read_history_transfer_id(common::json::Input body);
common::Result<SavedHistoryRequest> read_saved_history_request(common::json::Input stored);

}  // namespace tirna::core
