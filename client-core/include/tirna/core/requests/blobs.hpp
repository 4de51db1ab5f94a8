#pragma once
// The node's blob API: a sealed file is created with its sealed size, sent part by part (one
// sealed chunk per part), completed, fetched in byte ranges, marked received and deleted. Each
// function is one exchange: nothing here retries, waits, splits files or seals anything.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/requests/limits.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Whom a blob is for: every member of a conversation, or one device.
struct BlobTarget {
  enum class Kind { conversation, device };
  Kind kind = Kind::conversation;
  common::Uuid id;

  static BlobTarget conversation(const common::Uuid& id) { return {Kind::conversation, id}; }
  static BlobTarget device(const common::Uuid& id) { return {Kind::device, id}; }
};

// POST /blobs {"conversation_id" or "for_device_id", "device_id", "size"} with the sealed size
// of `plaintext_length` bytes: the new blob's id. A length whose sealed size does not fit in 64
// bits is refused here as too large, before anything is sent.
platform::async::Task<common::Result<common::Uuid>> create_blob(const NodeApi& api, std::string_view token,
                                                                common::Uuid device_id, BlobTarget target,
                                                                std::uint64_t plaintext_length);

// GET /blobs/{id}/status: how many parts the node holds, its "received_parts"; a reply without a
// non-negative integer there fails with "core-blob-received-parts-1".
platform::async::Task<common::Result<std::uint64_t>> blob_status(const NodeApi& api, std::string_view token,
                                                                 common::Uuid blob_id);
// "received_parts" of a status reply, when it is a JSON integer from 0 to 2^64 - 1.
std::optional<std::uint64_t> blob_received_parts(const nlohmann::json& reply);

// PUT /blobs/{id}/parts/{index} with a copy of `part` as the whole body, no content type, under
// the upload limit of its length.
platform::async::Task<common::Result<void>> put_blob_part(const NodeApi& api, std::string_view token,
                                                          const common::Uuid& blob_id, std::uint64_t index,
                                                          common::ByteView part, UploadLimit limit = {});

// POST /blobs/{id}/complete without a body.
platform::async::Task<common::Result<void>> complete_blob(const NodeApi& api, std::string_view token,
                                                          const common::Uuid& blob_id);

// GET /blobs/{id} with "Range: bytes=first-last" (both inclusive) as a download: the body as it
// came, with any 2xx status. A body longer than the range fails as soon as it passes the range's
// length (FailureKind::body_limit), so a hostile node cannot make the client hold more; a
// shorter one is the caller's to check.
platform::async::Task<common::Result<common::Bytes>> get_blob_range(const NodeApi& api, std::string_view token,
                                                                    common::Uuid blob_id, std::uint64_t first,
                                                                    std::uint64_t last, DownloadLimits limits = {});

// POST /blobs/{id}/received {"device_id"}.
platform::async::Task<common::Result<void>> mark_blob_received(const NodeApi& api, std::string_view token,
                                                               const common::Uuid& blob_id,
                                                               const common::Uuid& device_id);

// DELETE /blobs/{id}.
platform::async::Task<common::Result<void>> delete_blob(const NodeApi& api, std::string_view token,
                                                        const common::Uuid& blob_id);

}  // namespace tirna::core
