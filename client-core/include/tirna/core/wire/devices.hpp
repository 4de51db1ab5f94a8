#pragma once
// The account's own devices, and another user's active devices with their binding keys.
// Key fields stay base64 text; the request decodes them.

#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

// One entry of GET /devices.
struct MyDevice {
  common::Uuid id;
  std::string name;
  std::string created_at;
  std::string last_seen_at;
  bool revoked = false;
  bool stale = false;  // false when absent
};

// One entry of GET /users/{username}/devices (the record "Raw" on the wire).
struct DeviceRaw {
  common::Uuid id;
  std::string signature_pubkey;
  std::string cert;
};

common::Result<std::vector<MyDevice>> read_my_devices(common::json::Input body);
common::Result<std::vector<DeviceRaw>> read_user_devices(common::json::Input body);

}  // namespace tirna::core
