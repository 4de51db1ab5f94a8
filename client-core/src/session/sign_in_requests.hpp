#pragma once
// The two node endpoints that sign-in completion calls itself, outside the authenticated call:
// the account's registration and this device's registration.

#include <optional>
#include <string_view>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/wire/sign_in.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::sign_in {

// POST /identity/register {"identity_pubkey", "invite" (null when absent), "username"}, without a
// bearer token; the reply is not read.
platform::async::Task<common::Result<void>> post_identity_register(const NodeApi& api,
                                                                   common::ByteView identity_pubkey,
                                                                   std::optional<std::string_view> invite,
                                                                   std::string_view username);

struct DeviceRegistration {
  common::Uuid device_id;
  std::string_view name;
  common::ByteView signature_pubkey;
  common::ByteView cert;
};

// POST /devices {"cert", "device_id", "name", "signature_pubkey"}; the reply is not read.
platform::async::Task<common::Result<void>> post_device(const NodeApi& api, std::string_view token,
                                                        DeviceRegistration device);

}  // namespace tirna::core::sign_in
