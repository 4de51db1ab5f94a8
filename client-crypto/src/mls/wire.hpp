#pragma once
// Helpers shared by the MLS operations: reading the first MLSMessage of fetched bytes, the clock,
// and writing a group back into the client's storage map.

#include <chrono>
#include <cstdint>

#include "tirna/crypto/mls/client.hpp"
#include "tirna/platform/mls/framing.hpp"
#include "tirna/platform/mls/group.hpp"

namespace tirna::crypto::mls::detail {

// One MLSMessage from the start of `bytes`; whatever follows it is ignored.
inline common::Result<platform::mls::MlsMessage> read_first_message(common::ByteView bytes) {
  try {
    platform::mls::Reader reader(bytes);
    return platform::mls::MlsMessage::read(reader);
  } catch (const platform::mls::DecodeError& e) {
    return common::fail(std::string("malformed MLS encoding: ") + e.what());
  }
}

inline std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

inline void store_group(MlsClient& client, const platform::mls::Group& group) {
  client.provider.write([&](platform::mls::Storage& storage) { group.save(storage); });
}

}  // namespace tirna::crypto::mls::detail
