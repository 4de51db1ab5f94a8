/*
 * Reads two device lists, each a JSON array, into vectors of different structs. The element type
 * given to the shared reader selects the field table, so the caller's own devices and another
 * record shape with a public key and certificate stay separate.
 */
#include "tirna/core/wire/devices.hpp"

#include "tirna/common/json/record.hpp"

namespace tirna::common::json {

using namespace tirna::core;

template <>
struct Record<MyDevice> {
  static constexpr std::string_view name = "MyDevice";
  // Only stale carries a default, false; the five entries before it have none.
  static constexpr auto fields = std::tuple{
      field("id", &MyDevice::id),
      field("name", &MyDevice::name),
      field("created_at", &MyDevice::created_at),
      field("last_seen_at", &MyDevice::last_seen_at),
      field("revoked", &MyDevice::revoked),
      field("stale", &MyDevice::stale, defaults_to(false)),
  };
};

template <>
struct Record<DeviceRaw> {
  // The label is not the struct's name; the table is chosen by type.
  static constexpr std::string_view name = "Raw";
  static constexpr auto fields = std::tuple{
      field("id", &DeviceRaw::id),
      field("signature_pubkey", &DeviceRaw::signature_pubkey),
      field("cert", &DeviceRaw::cert),
  };
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<std::vector<MyDevice>> read_my_devices(Input body) { return read<std::vector<MyDevice>>(body); }
common::Result<std::vector<DeviceRaw>> read_user_devices(Input body) { return read<std::vector<DeviceRaw>>(body); }

}  // namespace tirna::core
