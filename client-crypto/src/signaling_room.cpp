/*
 * Derives a call's room id from the conversation id alone, as a version 5 (SHA-1, name-based)
 * UUID, so everyone who knows the conversation arrives at the same room.
 */
#include <openssl/evp.h>

#include <array>

#include "tirna/crypto/signaling.hpp"

namespace tirna::crypto {

Uuid call_room_id(const Uuid& conversation_id) {
  // The OID namespace, 6ba7b812-9dad-11d1-80b4-00c04fd430c8.
  static constexpr std::array<std::uint8_t, 16> kOidNamespace{0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1,
                                                              0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  std::array<std::uint8_t, 32> name{};
  std::copy(kOidNamespace.begin(), kOidNamespace.end(), name.begin());
  std::copy(conversation_id.octets().begin(), conversation_id.octets().end(), name.begin() + 16);
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(name.data(), name.size(), digest.data(), &length, EVP_sha1(), nullptr);
  Uuid::Octets octets{};
  std::copy(digest.begin(), digest.begin() + 16, octets.begin());
  // Sets version 5 and the RFC variant over the first 16 of the 20 digest bytes: 0xAB at 6 becomes
  // 0x5B, 0xFF at 8 becomes 0xBF.
  octets[6] = static_cast<std::uint8_t>((octets[6] & 0x0F) | 0x50);
  octets[8] = static_cast<std::uint8_t>((octets[8] & 0x3F) | 0x80);
  return Uuid(octets);
}

}  // namespace tirna::crypto
