// The account's devices with their certificates, and the one-time key packages of each device.

#include <algorithm>

#include "auth.hpp"
#include "codec.hpp"
#include "fields.hpp"
#include "node.hpp"
#include "routes.hpp"
#include "rules.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/statement.hpp"

namespace tirna::testnode {

namespace {

// Counted in bytes, since it is compared with std::string::size(); a UTF-8 name with characters
// outside ASCII reaches the limit before 128 characters.
constexpr std::size_t kMaxDeviceName = 128;

// The client picks the device id, so the same call creates a device or, when repeated with that
// id, updates its name, key and cert. The state changes only after all the checks have passed, so
// a refused call leaves an existing device as it was.
Answer register_device(Call& call) {
  User& user = call.user();
  const auto& body = call.json();
  const auto cert = fields::base64(body, "cert", 64);
  const Uuid id = fields::uuid(body, "device_id");
  const std::string name = fields::text(body, "name");
  const auto signature_key = fields::base64(body, "signature_pubkey");
  if (name.size() > kMaxDeviceName) fields::bad("name");
  State& state = call.node.state;
  // Device ids are unique across all accounts, and a revoked device keeps its entry, so its id
  // cannot be registered again, not even by its owner.
  if (const auto found = state.devices.find(id); found != state.devices.end()) {
    if (found->second.user != user.id) refuse(409, "device_conflict");
    if (found->second.revoked) refuse(403, "device_revoked");
  }
  const std::string address = common::user_address_text(user.username, call.node.options.server_name);
  // The cert is the identity key's signature over the user's address together with the device's
  // signature key. A cert made for another username, server name or device key therefore fails
  // here.
  if (!signature_valid(user.identity_key, common::device_cert_statement(common::as_bytes(address), signature_key), cert)) {
    refuse(400, "bad_cert");
  }
  const std::string now = rfc3339(Clock::now());
  // try_emplace leaves an existing entry untouched and returns it with added false, so the owner,
  // seq and created_at are set once and survive later updates.
  auto [entry, added] = state.devices.try_emplace(id);
  Device& device = entry->second;
  if (added) {
    device.id = id;
    device.user = user.id;
    device.seq = state.seq();
    device.created_at = now;
  }
  // The comparison needs the stored key, so it has to come before signature_key is overwritten
  // below.
  if (device.signature_key != signature_key) device.key_packages.clear();  // made for the old key
  device.name = name;
  device.signature_key = signature_key;
  device.cert = cert;
  // Kept beside the cert so that my_devices can tell whether the account's identity key has
  // changed since.
  device.certified_by = user.identity_key;
  device.last_seen_at = now;
  return no_content();
}

// Lists the caller's devices by their seq number, revoked ones included and flagged.
Answer my_devices(Call& call) {
  User& user = call.user();
  std::vector<Device*> devices;
  for (auto& [id, device] : call.node.state.devices) {
    if (device.user == user.id) devices.push_back(&device);
  }
  std::sort(devices.begin(), devices.end(), [](const Device* a, const Device* b) { return a->seq < b->seq; });
  nlohmann::json list = nlohmann::json::array();
  for (const Device* device : devices) {
    // After change_key only the device named in that call carries the new key in certified_by. The
    // others show stale until they register again with a cert made by the new key.
    list.push_back({{"id", device->id.to_string()},
                    {"name", device->name},
                    {"created_at", device->created_at},
                    {"last_seen_at", device->last_seen_at},
                    {"revoked", device->revoked},
                    {"stale", device->certified_by != user.identity_key}});
  }
  return json_answer(list);
}

Answer revoke_device(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  const auto found = state.devices.find(call.uuid(0));
  // An unknown id and a device of another user get the same answer.
  if (found == state.devices.end() || found->second.user != user.id) refuse(404, "not_found");
  Device& device = found->second;
  // The entry is flagged, not erased: register_device needs it to refuse the id later.
  device.revoked = true;
  device.key_packages.clear();
  // post_welcome takes nothing for a revoked device, so once the waiting welcomes are dropped
  // here, none are left for it.
  std::erase_if(state.welcomes, [&](const PendingWelcome& w) { return w.device == device.id; });
  return no_content();
}

// The user the segment names: a user id, or a login name (never 36 characters long).
User& named_user(State& state, const std::string& segment) {
  User* user = nullptr;
  // A 36-character segment that does not parse, or whose id no user has, still goes on to the
  // lookup by name.
  if (const auto id = segment.size() == 36 ? common::Uuid::parse(segment) : std::nullopt) user = state.find_user(*id);
  if (!user) user = state.find_user(segment);
  if (!user) refuse(404, "not_found");
  return *user;
}

Answer user_devices(Call& call) {
  // The result is not needed: the call is made for its check of the caller, who may ask about
  // another user's devices.
  call.user();
  State& state = call.node.state;
  const User& owner = named_user(state, call.segment(0));
  nlohmann::json list = nlohmann::json::array();
  for (const Device* device : state.active_devices(owner.id)) {
    list.push_back({{"id", device->id.to_string()},
                    {"signature_pubkey", to_base64(device->signature_key)},
                    {"cert", to_base64(device->cert)}});
  }
  return json_answer(list);
}

Answer publish_key_package(Call& call) {
  User& user = call.user();
  const auto& body = call.json();
  Device& device = own_active_device(call.node.state, user, fields::uuid(body, "device_id"));
  // Decoded only to check it; the queue keeps the base64 text as it was sent.
  fields::base64(body, "key_package_bytes");
  device.key_packages.push_back(fields::text(body, "key_package_bytes"));
  return no_content();
}

// One key package of every device of the user that has one, each handed out once.
Answer claim_key_packages(Call& call) {
  User& caller = call.user();
  State& state = call.node.state;
  User* target = state.find_user(fields::text(call.json(), "username"));
  if (!target) refuse(404, "not_found");
  const auto devices = state.active_devices(target->id);
  nlohmann::json claimed = nlohmann::json::array();
  for (Device* device : devices) {
    // A device with an empty queue is left out and does not fail the claim. Packages leave from
    // the front, so the oldest goes first.
    if (device->key_packages.empty()) continue;
    claimed.push_back({{"device_id", device->id.to_string()}, {"key_package_bytes", device->key_packages.front()}});
    device->key_packages.pop_front();
  }
  // With three devices of which one has a package, the answer holds one entry. The refusal comes
  // only when none has any; a target without active devices, or the caller's own account, gets an
  // empty list instead.
  if (claimed.empty() && !devices.empty() && target->id != caller.id) refuse(409, "no_key_packages");
  return json_answer({{"key_packages", claimed}});
}

}  // namespace

void add_device_routes(Router& router) {
  router.add("POST", "/v1/devices", register_device);
  router.add("GET", "/v1/devices", my_devices);
  router.add("DELETE", "/v1/devices/{}", revoke_device);
  router.add("GET", "/v1/users/{}/devices", user_devices);
  router.add("POST", "/v1/key_packages", publish_key_package);
  router.add("POST", "/v1/key_packages/claim_all", claim_key_packages);
}

}  // namespace tirna::testnode
