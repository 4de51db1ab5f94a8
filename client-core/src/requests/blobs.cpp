/*
 * Holds the requests that carry a blob through its life. An upload starts with create_blob, which
 * yields the id, continues with numbered parts and ends with complete_blob; blob_status reports
 * how many parts the node holds. A receiver then fetches byte ranges and reports the blob as
 * received for its device. No state is kept here between calls, so the order and the part numbers
 * are up to the caller.
 */
#include "tirna/core/requests/blobs.hpp"

#include <string>

#include "frame.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/sealed_size.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/wire/calls.hpp"

namespace tirna::core {

using namespace request_frame;

namespace {

// The requests about an existing blob extend this address or use it as it stands; only creation
// goes to the bare collection.
std::string blob_url(const NodeApi& api, const common::Uuid& blob_id) { return api.base + "/blobs/" + segment(blob_id); }

}  // namespace

Task<common::Result<common::Uuid>> create_blob(const NodeApi& api, std::string_view token,
                                               common::Uuid device_id, BlobTarget target,
                                               std::uint64_t plaintext_length) {
  // The node is told the size after encryption, not the plaintext length. If no such size can be
  // given, the blob is refused as too large before any request is made.
  const auto sealed = common::encrypted_size(plaintext_length);
  if (!sealed) co_return common::fail(BlobError::too_large(megabytes_below(plaintext_length)).to_error());
  Json body = {{"device_id", device_id.to_string()}, {"size", *sealed}};
  // Exactly one of the two members is written, and a target of another kind than conversation is
  // sent as a device.
  body[target.kind == BlobTarget::Kind::conversation ? "conversation_id" : "for_device_id"] = target.id.to_string();
  // A named call: g++ 12 destroys a braced temporary inside a co_await expression twice.
  Call call{.method = http::Method::post,
            .url = api.base + "/blobs",
            .token = token,
            .json = std::move(body),
            .creates = true};
  TIRNA_CO_TRY(auto created, co_await send_read(api, std::move(call), read_created_blob));
  co_return created.id;
}

// Only a non-negative JSON integer counts: 3 gives 3, while -1, 3.0 and "3" give nullopt. Zero is
// a valid count, so test the optional and not its value.
std::optional<std::uint64_t> blob_received_parts(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto count = reply.find("received_parts");
  if (count == reply.end() || !count->is_number_unsigned()) return std::nullopt;
  return count->get<std::uint64_t>();
}

Task<common::Result<std::uint64_t>> blob_status(const NodeApi& api, std::string_view token, common::Uuid blob_id) {
  Call call{.url = blob_url(api, blob_id) + "/status", .token = token};
  TIRNA_CO_TRY(auto reply, co_await exchange(api, std::move(call)));
  TIRNA_CO_TRY(auto value, read_json_value(reply->body));
  const auto count = blob_received_parts(value);
  // A missing count is an error rather than 0, because 0 would claim that no part has arrived.
  if (!count) co_return common::fail(common::message_error("core-blob-received-parts-1"));
  co_return *count;
}

Task<common::Result<void>> put_blob_part(const NodeApi& api, std::string_view token, const common::Uuid& blob_id,
                                         std::uint64_t index, common::ByteView part, UploadLimit limit) {
  // The part is copied into the request before the task is returned, so the caller may reuse its
  // buffer straight away. The limit is worked out from this part's size, not the whole blob's.
  return send_unit(api, {.method = http::Method::put,
                         .url = blob_url(api, blob_id) + "/parts/" + std::to_string(index),
                         .token = token,
                         .raw = common::Bytes(part.begin(), part.end()),
                         .limit = limit.of(part.size())});
}

// Sends no count or checksum and does not check that the parts were sent; the caller must have
// finished them first.
Task<common::Result<void>> complete_blob(const NodeApi& api, std::string_view token, const common::Uuid& blob_id) {
  return send_unit(api, {.method = http::Method::post, .url = blob_url(api, blob_id) + "/complete", .token = token});
}

Task<common::Result<common::Bytes>> get_blob_range(const NodeApi& api, std::string_view token, common::Uuid blob_id,
                                                   std::uint64_t first,
                                                   std::uint64_t last, DownloadLimits limits) {
  Call call{.url = blob_url(api, blob_id), .token = token};
  // Both ends of an HTTP byte range are inclusive: first 0 and last 1023 ask for 1024 bytes, hence
  // the + 1 below.
  call.headers.set("Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last));
  // This replaces whatever body limit the caller set, so a reply carrying more than the requested
  // range exceeds it. The caller must keep first no greater than last, since the unsigned
  // subtraction would wrap.
  limits.body = static_cast<std::size_t>(last - first + 1);
  TIRNA_CO_TRY(auto body, co_await download(api, std::move(call), limits));
  co_return *std::move(body);
}

// Receipt is reported for one device, so the device id goes in the body beside the blob id in the
// address.
Task<common::Result<void>> mark_blob_received(const NodeApi& api, std::string_view token, const common::Uuid& blob_id,
                                              const common::Uuid& device_id) {
  return send_unit(api, {.method = http::Method::post,
                         .url = blob_url(api, blob_id) + "/received",
                         .token = token,
                         .json = Json{{"device_id", device_id.to_string()}}});
}

// Uses the same address as a download; only the method differs.
Task<common::Result<void>> delete_blob(const NodeApi& api, std::string_view token, const common::Uuid& blob_id) {
  return send_unit(api, {.method = http::Method::del, .url = blob_url(api, blob_id), .token = token});
}

}  // namespace tirna::core
