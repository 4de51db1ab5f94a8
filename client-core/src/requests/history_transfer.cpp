/*
 * Moves sealed history between devices through the node: a request with a public key and a
 * signature is posted, pending requests are listed, and the blob is uploaded or downloaded under
 * the transfer's id. Keys and signatures travel as base64 in JSON, while the blob travels as raw
 * bytes. Signatures are only carried here and not verified, so that remains a task for the caller.
 */
#include "tirna/core/requests/history_transfer.hpp"

#include "frame.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/wire/history_transfer.hpp"

namespace tirna::core {

using namespace request_frame;

namespace {

std::string blob_url(const NodeApi& api, const common::Uuid& transfer_id) {
  return api.base + "/history_transfers/" + segment(transfer_id) + "/blob";
}

}  // namespace

Task<common::Result<common::Uuid>> post_history_transfer(const NodeApi& api, std::string_view token,
                                                         common::Uuid device_id, common::ByteView hpke_pubkey,
                                                         common::ByteView signature) {
  Call call{.method = http::Method::post,
            .url = api.base + "/history_transfers",
            .token = token,
            .json = Json{{"device_id", device_id.to_string()},
                         {"hpke_pubkey", to_b64(hpke_pubkey)},
                         {"signature", to_b64(signature)}},
            .creates = true};
  // A 2xx reply without a readable id becomes an error with AcceptedWithoutId, as the transfer may
  // already exist on the node.
  TIRNA_CO_TRY(auto reply, co_await send_read_created(api, std::move(call), read_history_transfer_id));
  co_return reply.id;
}

Task<common::Result<std::vector<HistoryTransferRequest>>> get_history_transfers(const NodeApi& api,
                                                                                std::string_view token) {
  Call call{.url = api.base + "/history_transfers", .token = token};
  TIRNA_CO_TRY(auto raw, co_await send_read(api, std::move(call), read_history_transfers));
  std::vector<HistoryTransferRequest> requests;
  requests.reserve(raw.size());
  // A non-const reference, so that the device name can be moved out of the row. One row with
  // invalid base64 fails the whole list.
  for (auto& row : raw) {
    TIRNA_CO_TRY(auto hpke_pubkey, from_b64(row.hpke_pubkey));
    TIRNA_CO_TRY(auto signature, from_b64(row.signature));
    requests.push_back(
        {row.id, row.device_id, std::move(row.device_name), std::move(hpke_pubkey), std::move(signature)});
  }
  co_return requests;
}

Task<common::Result<std::optional<common::Bytes>>> get_history_transfer_blob(const NodeApi& api, std::string_view token,
                                                                             common::Uuid transfer_id,
                                                                             common::Uuid device_id,
                                                                             DownloadLimits limits) {
  // Fills in the default size limit only when the caller set none; limits is a copy, so the
  // caller's object does not change.
  if (!limits.body) limits.body = kHistoryBlobLimit;
  // A 202 gives nullopt, not an empty blob, so a caller can tell that there is nothing to open
  // from this reply.
  return download(
      api,
      {.url = blob_url(api, transfer_id) + query("device_id", device_id.to_string()), .token = token, .none_on = 202},
      limits);
}

Task<common::Result<void>> put_history_transfer_blob(const NodeApi& api, std::string_view token,
                                                     common::Uuid transfer_id, common::Bytes sealed,
                                                     UploadLimit limit) {
  // Read before the move below: the initialisers run in order, so by the time the limit is
  // computed the bytes have already left sealed, and its size could no longer be relied on.
  const auto size = sealed.size();
  return send_unit(api, {.method = http::Method::put,
                         .url = blob_url(api, transfer_id),
                         .token = token,
                         .raw = std::move(sealed),
                         .limit = limit.of(size)});
}

}  // namespace tirna::core
