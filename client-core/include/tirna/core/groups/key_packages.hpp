#pragma once
// Claiming the key packages of the devices to add to a group. Every claimed package is checked
// before it may enter a group: it must parse and validate, its credential must be the claimed
// user's address on this node, and its signature key must be one of that user's devices that the
// user's identity key certifies. A package that fails the device check is dropped with a
// diagnostic line, as if the device had none.
//
// None of these takes the MLS mutex; the callers that change groups hold it already.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/crypto/mls/key_packages.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// One device to add to a group: the login name as it was claimed, and the device's id.
struct NewDevice {
  std::string username;
  common::Uuid device_id;
  bool operator==(const NewDevice&) const = default;
};

// The devices to invite and their key packages; the i-th package belongs to the i-th device.
struct ClaimedDevices {
  std::vector<NewDevice> devices;
  std::vector<crypto::mls::KeyPackage> key_packages;
};

// The signature keys that may not be added again; it grows with every accepted device.
using TakenKeys = std::vector<common::Bytes>;

// One claim for `username`: the accepted devices in the node's order. Another account's package
// that does not parse fails the claim; the own account's is skipped with a line on standard
// error. Nothing left for another account fails with "core-claim-device-key-packages-1"; for the
// own account an empty list is a success.
platform::async::Task<common::Result<std::vector<std::pair<NewDevice, crypto::mls::KeyPackage>>>>
claim_device_key_packages(Session& session, const MlsHeld& held, std::string_view username, TakenKeys& taken);

// The devices of a new group: every chosen user's, in the given order, then the account's own
// other devices; never this device. The first failing claim fails the whole collection.
platform::async::Task<common::Result<ClaimedDevices>> collect_key_packages(Session& session, const MlsHeld& held,
                                                                           const std::vector<std::string>& usernames);

// The devices of `username` that the conversation's group does not hold yet.
platform::async::Task<common::Result<ClaimedDevices>> claim_key_packages_for_group(
    Session& session, const MlsHeld& held, const common::Uuid& conversation_id, std::string_view username);

}  // namespace tirna::core
