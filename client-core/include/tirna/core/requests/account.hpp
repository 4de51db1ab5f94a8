#pragma once
// The signed-in account as a whole and the devices of users: the account's devices, another
// user's devices with their keys, key packages, account deletion, do-not-disturb and the call
// relay settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/wire/calls.hpp"
#include "tirna/core/wire/devices.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// GET /devices: the account's own devices, unfiltered.
platform::async::Task<common::Result<std::vector<MyDevice>>> get_devices(const NodeApi& api, std::string_view token);
// DELETE /devices/{id}: disconnects that device.
platform::async::Task<common::Result<void>> delete_device(const NodeApi& api, std::string_view token,
                                                          common::Uuid device_id);

// One active device of a user, its keys decoded.
struct UserDevice {
  common::Uuid id;
  common::Bytes signature_pubkey;
  common::Bytes cert;
};

// GET /users/{name}/devices, the login name always percent-encoded as one segment: in the
// node's order; a key that is not base64 fails the whole list.
platform::async::Task<common::Result<std::vector<UserDevice>>> get_user_devices(const NodeApi& api,
                                                                                std::string_view token,
                                                                                std::string_view username);

// POST /key_packages {"device_id", "key_package_bytes"}: one key package of this device.
platform::async::Task<common::Result<void>> post_key_packages(const NodeApi& api, std::string_view token,
                                                              common::Uuid device_id, common::ByteView key_package);

struct ClaimedKeyPackage {
  common::Uuid device_id;
  common::Bytes key_package;
};

// POST /key_packages/claim_all {"username"}: one key package per device of that user. A refusal
// naming "no_key_packages" becomes the hint "core-no-key-packages-hint-1".
platform::async::Task<common::Result<std::vector<ClaimedKeyPackage>>> post_key_packages_claim_all(
    const NodeApi& api, std::string_view token, std::string_view username);

// POST /account/delete {"signature"}: the caller signs the deletion statement.
platform::async::Task<common::Result<void>> post_account_delete(const NodeApi& api, std::string_view token,
                                                                common::ByteView signature);

// GET /account/dnd: the "until" text when the reply is an object holding it as a string.
platform::async::Task<common::Result<std::optional<std::string>>> get_dnd(const NodeApi& api, std::string_view token);
// PUT /account/dnd {"until"}: the end as given, or null to switch do-not-disturb off.
platform::async::Task<common::Result<void>> put_dnd(const NodeApi& api, std::string_view token,
                                                    std::optional<std::string_view> until);

// GET /voice/turn_config: none when the node answers 404.
platform::async::Task<common::Result<std::optional<TurnConfig>>> get_turn_config(const NodeApi& api,
                                                                                 std::string_view token);

}  // namespace tirna::core
