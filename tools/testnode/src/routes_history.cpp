// Moving the message history to a new device: the new device asks, another device of the account
// lists the requests and uploads the sealed history, the new device downloads it (202 until then).

#include "codec.hpp"
#include "fields.hpp"
#include "node.hpp"
#include "routes.hpp"
#include "rules.hpp"

namespace tirna::testnode {

namespace {

Answer request_history(Call& call) {
  User& user = call.user();
  const auto& body = call.json();
  const Device& device = own_active_device(call.node.state, user, fields::uuid(body, "device_id"));
  fields::base64(body, "hpke_pubkey");
  fields::base64(body, "signature", 64);
  const HistoryTransfer transfer{common::Uuid::random_v4(), user.id, device.id, fields::text(body, "hpke_pubkey"),
                                 fields::text(body, "signature")};
  call.node.state.history_transfers.emplace(transfer.id, transfer);
  return json_answer({{"id", transfer.id.to_string()}});
}

// The account's requests still waiting for their history, the asking device's own included
// (the node cannot tell which device asks; the client leaves its own out).
Answer pending_transfers(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, transfer] : state.history_transfers) {
    if (transfer.user != user.id || transfer.blob) continue;
    const auto device = state.devices.find(transfer.device);
    if (device == state.devices.end() || device->second.revoked) continue;
    list.push_back({{"id", id.to_string()},
                    {"device_id", transfer.device.to_string()},
                    {"device_name", device->second.name},
                    {"hpke_pubkey", transfer.hpke_pubkey},
                    {"signature", transfer.signature}});
  }
  return json_answer(list);
}

HistoryTransfer& own_transfer(Call& call, const User& user) {
  const auto found = call.node.state.history_transfers.find(call.uuid(0));
  if (found == call.node.state.history_transfers.end() || found->second.user != user.id) refuse(404, "not_found");
  return found->second;
}

Answer upload_history(Call& call) {
  User& user = call.user();
  HistoryTransfer& transfer = own_transfer(call, user);
  if (transfer.blob) refuse(409, "already_uploaded");
  if (call.raw_body().size() > call.node.options.max_history_bytes) refuse(413, "too_large");
  transfer.blob = call.raw_body();
  return no_content();
}

Answer download_history(Call& call) {
  User& user = call.user();
  HistoryTransfer& transfer = own_transfer(call, user);
  if (call.query("device_id") != transfer.device.to_string()) refuse(404, "not_found");
  if (!transfer.blob) return {.status = 202, .content_type = ""};
  return {.body = *transfer.blob, .content_type = "application/octet-stream"};
}

}  // namespace

void add_history_routes(Router& router) {
  router.add("POST", "/v1/history_transfers", request_history);
  router.add("GET", "/v1/history_transfers", pending_transfers);
  router.add("PUT", "/v1/history_transfers/{}/blob", upload_history);
  router.add("GET", "/v1/history_transfers/{}/blob", download_history);
}

}  // namespace tirna::testnode
