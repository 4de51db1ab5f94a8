/*
 * Turns each party's address and key into thirty decimal digits through iterated SHA-512 and joins
 * the two halves in sorted order, so both parties get the same sixty digits whichever side counts
 * as their own.
 */
#include "tirna/crypto/safety_number.hpp"

#include <sodium.h>

#include <cassert>

namespace tirna::crypto {
namespace {

constexpr int kIterations = 5200;
constexpr std::size_t kGroups = 6;
constexpr std::size_t kGroupBytes = 5;

}  // namespace

std::array<std::uint8_t, 64> safety_number_half(common::ByteView address, common::ByteView key) {
  std::array<std::uint8_t, 64> h{};
  const std::uint8_t zero = 0;
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, &zero, 1);
  crypto_hash_sha512_update(&state, address.data(), address.size());
  crypto_hash_sha512_update(&state, key.data(), key.size());
  crypto_hash_sha512_final(&state, h.data());
  // The key enters every round again, so each of the 5200 rounds depends on it and not just on the
  // previous hash.
  for (int i = 0; i < kIterations; ++i) {
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, h.data(), h.size());
    crypto_hash_sha512_update(&state, key.data(), key.size());
    crypto_hash_sha512_final(&state, h.data());
  }
  return h;
}

std::string safety_digits(common::ByteView digest) {
  assert(digest.size() >= kGroups * kGroupBytes);
  std::string out;
  for (std::size_t g = 0; g < kGroups; ++g) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kGroupBytes; ++i) value = value << 8 | digest[g * kGroupBytes + i];
    value %= 100000;
    // Fixed divisors keep leading zeros: the bytes 00 00 01 86 A5 give 100005, then 5 after the
    // modulo, and are written as 00005.
    for (std::uint64_t div = 10000; div > 0; div /= 10) out.push_back(static_cast<char>('0' + value / div % 10));
  }
  return out;
}

std::string safety_number(common::ByteView own_address, common::ByteView own_key, common::ByteView peer_address,
                          common::ByteView peer_key) {
  std::string a = safety_digits(safety_number_half(own_address, own_key));
  std::string b = safety_digits(safety_number_half(peer_address, peer_key));
  return a <= b ? a + b : b + a;
}

}  // namespace tirna::crypto
