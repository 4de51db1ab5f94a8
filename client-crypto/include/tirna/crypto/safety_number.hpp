#pragma once
// Safety numbers: 60 digits that two users compare to be sure each holds the other's real
// identity key. Both sides compute the same text.

#include <array>
#include <cstdint>
#include <string>

#include "tirna/common/bytes.hpp"

namespace tirna::crypto {

// The 60-digit number of two parties, each an address text and an identity public key.
std::string safety_number(common::ByteView own_address, common::ByteView own_key, common::ByteView peer_address,
                          common::ByteView peer_key);

// One party's iterated SHA-512 digest.
std::array<std::uint8_t, 64> safety_number_half(common::ByteView address, common::ByteView key);

// 30 digits from the first 30 bytes of a digest of at least 30 bytes.
std::string safety_digits(common::ByteView digest);

}  // namespace tirna::crypto
