// The blob API: a sealed file is created with its size, uploaded part by part in order, completed,
// then fetched in byte ranges by the conversation's members (or the one device it is meant for).

#include <algorithm>

#include "codec.hpp"
#include "fields.hpp"
#include "node.hpp"
#include "routes.hpp"
#include "rules.hpp"

namespace tirna::testnode {

namespace {

// Every part but the last is one sealed chunk of a mebibyte of plaintext.
constexpr std::uint64_t kPartBytes = 1'048'576 + 16;
// Also the smallest size create_blob accepts: 15 bytes are refused, 16 pass. That bound keeps a
// blob from being empty, which part_count needs to give at least one part and get_range needs so
// that `size - 1` does not wrap around.
constexpr std::uint64_t kTagBytes = 16;

// Division rounded up: 1,048,592 bytes make one part, 1,048,593 make two.
std::uint64_t part_count(const Blob& blob) { return (blob.size + kPartBytes - 1) / kPartBytes; }

// The index must be below part_count, or the unsigned subtraction wraps around; put_part checks
// this first. For a blob of 2,000,000 bytes, part 0 has 1,048,592 and part 1 the remaining
// 951,408.
std::uint64_t part_size(const Blob& blob, std::uint64_t index) {
  return std::min(kPartBytes, blob.size - index * kPartBytes);
}

// A blob counts against its uploader's quota until a device other than the uploading one has
// marked it received.
bool counts_against_quota(const Blob& blob) {
  // all_of is true for an empty set, so a blob that no device has marked still counts. One other
  // device in the set is enough to release it, even another device of the same account.
  return std::all_of(blob.received_by.begin(), blob.received_by.end(),
                     [&](const Uuid& device) { return device == blob.uploader_device; });
}

// Guards the status, part, completion and deletion routes. Someone else's blob gives the same 404
// as an unknown id, so the answer does not reveal that it exists.
Blob& uploaders_blob(Call& call, const User& user) {
  const auto found = call.node.state.blobs.find(call.uuid(0));
  if (found == call.node.state.blobs.end() || found->second.uploader != user.id) refuse(404, "not_found");
  return found->second;
}

// The uploader, the members of the blob's conversation, or the owner of its device.
Blob& readable_blob(Call& call, const User& user) {
  State& state = call.node.state;
  const auto found = state.blobs.find(call.uuid(0));
  if (found == state.blobs.end()) refuse(404, "not_found");
  Blob& blob = found->second;
  // Any one of the three grounds is enough. Membership is looked up at the time of the request, so
  // a person who has left the conversation can no longer read its blobs unless they uploaded them.
  bool allowed = blob.uploader == user.id;
  if (blob.conversation) {
    Conversation* conversation = state.find_conversation(*blob.conversation);
    allowed = allowed || (conversation && member_of(*conversation, user.id));
  }
  if (blob.for_device) {
    const auto device = state.devices.find(*blob.for_device);
    allowed = allowed || (device != state.devices.end() && device->second.user == user.id);
  }
  if (!allowed) refuse(404, "not_found");
  return blob;
}

Answer create_blob(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  const auto& body = call.json();
  const Device& device = own_active_device(state, user, fields::uuid(body, "device_id"));
  const std::uint64_t size = fields::unsigned_integer(body, "size");
  // Built aside and put into the state only at the end, so a refusal in any of the checks below
  // leaves no half-made blob.
  Blob blob{.id = common::Uuid::random_v4(), .uploader = user.id, .uploader_device = device.id, .size = size};
  // The two tests are equal when both fields are present or both are missing; exactly one target
  // must be given.
  if (body.contains("conversation_id") == body.contains("for_device_id")) fields::bad("conversation_id");
  if (body.contains("conversation_id")) {
    blob.conversation = member_conversation(state, fields::uuid(body, "conversation_id"), user.id).id;
  } else {
    const Uuid target = fields::uuid(body, "for_device_id");
    if (!state.devices.contains(target)) refuse(404, "device_not_found");
    blob.for_device = target;
  }
  if (size < kTagBytes) fields::bad("size");
  if (size > call.node.options.max_blob_bytes) refuse(413, "file_too_large", {{"max_bytes", call.node.options.max_blob_bytes}});
  // Sums declared sizes, not uploaded bytes, so an upload reserves its full size from the moment
  // it is created. Reaching the quota exactly is allowed: with a quota of 100 and 60 held, a size
  // of 40 passes and 41 is refused.
  std::uint64_t held = 0;
  for (const auto& [id, other] : state.blobs) {
    if (other.uploader == user.id && counts_against_quota(other)) held += other.size;
  }
  if (held + size > call.node.options.blob_quota_bytes) refuse(507, "blob_quota");
  // Copied first because the blob is moved into the map on the next line, while the answer still
  // needs the id.
  const Uuid id = blob.id;
  state.blobs.emplace(id, std::move(blob));
  return json_answer({{"id", id.to_string()}}, 201);
}

Answer blob_status(Call& call) {
  User& user = call.user();
  const Blob& blob = uploaders_blob(call, user);
  const auto delta = call.node.faults.take_blob_status_delta();
  // The fault shifts only the reported number; put_part and complete go on using the true one. The
  // sum is signed and cut off at zero, so one part held with a shift of -3 is reported as 0.
  const auto reported = static_cast<std::int64_t>(blob.received_parts) + delta;
  return json_answer({{"received_parts", static_cast<std::uint64_t>(std::max<std::int64_t>(0, reported))}});
}

// Parts come in order: the next one is appended, one already held is taken again (its answer may
// have been lost), and one further on is refused as "blob_part_order".
Answer put_part(Call& call) {
  User& user = call.user();
  Blob& blob = uploaders_blob(call, user);
  const auto part = parse_u64(call.segment(1));
  if (!part) refuse(404, "not_found");
  const std::uint64_t index = *part;
  // An injected failure answers before anything is stored, so the upload stays where it was and
  // the same part can be sent again.
  if (const auto status = call.node.faults.take_blob_part(index)) refuse(*status, "unavailable");
  if (blob.complete) refuse(409, "blob_complete");
  // Must come before part_size is called, whose subtraction relies on a valid index.
  if (index >= part_count(blob)) refuse(400, "blob_part_index");
  if (index > blob.received_parts) refuse(409, "blob_part_order", {{"received_parts", blob.received_parts}});
  const std::string& bytes = call.raw_body();
  if (bytes.size() != part_size(blob, index)) refuse(400, "blob_part_size", {{"expected", part_size(blob, index)}});
  // For the next part the data ends exactly at the offset, so the count to replace is 0 and the
  // bytes are appended. For a part already held, the count covers its old bytes and they are
  // overwritten in place. The order check above keeps the offset from lying beyond the end, where
  // replace would throw.
  blob.data.replace(index * kPartBytes, std::min<std::uint64_t>(bytes.size(), blob.data.size() - index * kPartBytes), bytes);
  // Only a new part moves the count on; a repeated one must not, or complete would accept a blob
  // with parts still to come.
  if (index == blob.received_parts) ++blob.received_parts;
  return no_content();
}

Answer complete(Call& call) {
  User& user = call.user();
  Blob& blob = uploaders_blob(call, user);
  // Completing twice succeeds, as the count no longer changes once put_part refuses further parts.
  if (blob.received_parts != part_count(blob)) refuse(409, "blob_incomplete", {{"received_parts", blob.received_parts}});
  blob.complete = true;
  return no_content();
}

// One range, "bytes=first-last" or "bytes=first-"; 206 with exactly those bytes.
Answer get_range(Call& call) {
  User& user = call.user();
  const Blob& blob = readable_blob(call, user);
  // An unfinished blob cannot be fetched even by its uploader, who can follow it through
  // blob_status instead.
  if (!blob.complete) refuse(404, "not_found");
  const auto range = call.header("Range");
  if (!range) return {.body = blob.data, .content_type = "application/octet-stream"};
  const Answer unsatisfiable{.status = 416, .content_type = "", .headers = {{"Content-Range", "bytes */" + std::to_string(blob.size)}}};
  if (!range->starts_with("bytes=")) return unsatisfiable;
  const std::string_view bounds = range->substr(6);
  const auto dash = bounds.find('-');
  if (dash == std::string_view::npos) return unsatisfiable;
  const auto first = parse_u64(bounds.substr(0, dash));
  // "bytes=first-" leaves the second bound empty, which stands for the last byte of the blob.
  auto last = bounds.substr(dash + 1).empty() ? std::optional<std::uint64_t>(blob.size - 1) : parse_u64(bounds.substr(dash + 1));
  if (!first || !last || *first > *last || *first >= blob.size) return unsatisfiable;
  // An end beyond the blob is shortened, not refused: for 100 bytes, "bytes=90-200" returns the
  // ten bytes 90 to 99 with "bytes 90-99/100". Both ends are inclusive, hence the + 1 in the
  // length.
  last = std::min(*last, blob.size - 1);
  return {.status = 206,
          .body = blob.data.substr(*first, *last - *first + 1),
          .content_type = "application/octet-stream",
          .headers = {{"Content-Range", "bytes " + std::to_string(*first) + "-" + std::to_string(*last) + "/" +
                                            std::to_string(blob.size)}}};
}

Answer mark_received(Call& call) {
  User& user = call.user();
  Blob& blob = readable_blob(call, user);
  const Device& device = own_active_device(call.node.state, user, fields::uuid(call.json(), "device_id"));
  // The mark that counts_against_quota looks at. The set makes a repeated report harmless.
  blob.received_by.insert(device.id);
  return no_content();
}

Answer delete_blob(Call& call) {
  User& user = call.user();
  // The id is copied out because the reference to the blob ends with the erase. Deleting also
  // frees the quota, which create_blob sums over the blobs still held.
  const Uuid id = uploaders_blob(call, user).id;
  call.node.state.blobs.erase(id);
  return no_content();
}

}  // namespace

void add_blob_routes(Router& router) {
  router.add("POST", "/v1/blobs", create_blob);
  router.add("GET", "/v1/blobs/{}/status", blob_status);
  router.add("PUT", "/v1/blobs/{}/parts/{}", put_part);
  router.add("POST", "/v1/blobs/{}/complete", complete);
  router.add("GET", "/v1/blobs/{}", get_range);
  router.add("POST", "/v1/blobs/{}/received", mark_received);
  router.add("DELETE", "/v1/blobs/{}", delete_blob);
}

}  // namespace tirna::testnode
