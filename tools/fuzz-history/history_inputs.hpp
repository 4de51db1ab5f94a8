#pragma once
// What the history harness and its seed maker agree on: the selector byte that routes an input to
// one reader, the new device's fixed transfer key and id, and the account whose identity signs
// the transfer requests.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tirna/common/uuid.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/platform/hpke/hpke.hpp"

namespace tirna::fuzz_history {

enum class Selector : std::uint8_t {
  sealed,     // a sealed history blob for the fixed transfer key, imported once opened
  document,   // a history document of either form, as import reads it
  transfers,  // the node's list of transfer requests, checked as the old device checks them
  count,
};

inline const platform::hpke::KeyPair& transfer_keys() {
  static const platform::hpke::KeyPair keys = [] {
    auto pair = platform::hpke::derive_key_pair(common::Bytes(32, 0x48));
    if (!pair) std::abort();
    return std::move(*pair);
  }();
  return keys;
}

inline const common::Uuid& transfer_id() {
  static const common::Uuid id = *common::Uuid::parse("00000000-0000-0000-0000-00000000f1f0");
  return id;
}

inline constexpr std::string_view kLoginName = "ann";

inline const crypto::Identity& account_identity() {
  static const std::array<std::uint8_t, 32> seed{0x1D};
  static const crypto::Identity identity = crypto::Identity::from_seed(seed);
  return identity;
}

// The importing device's user.
inline const common::Uuid& own_id() {
  static const common::Uuid id = *common::Uuid::parse("00000000-0000-0000-0000-0000000000a1");
  return id;
}

}  // namespace tirna::fuzz_history
