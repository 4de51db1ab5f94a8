/*
 * Writes and reads the sealed layout, with both directions using the same header offsets.
 * looks_sealed is the gate for opening: its length check keeps the later size arithmetic from
 * wrapping. Callers must supply kStoreKeySize bytes of key, as libsodium receives only a pointer.
 */
#include "seal.hpp"

#include <sodium.h>

#include <algorithm>

#include "tirna/core/store/store.hpp"

namespace tirna::core::store {
namespace {

constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The label's 19 bytes and the 24-byte nonce make 43. With the 16-byte tag, the shortest sealed
// value is 59 bytes, and a 10-byte plain value takes 69.
constexpr std::size_t kHeaderSize = kSealedLabel.size() + kNonceSize;

}  // namespace

bool is_secret_entry(std::string_view key) noexcept {
  return std::ranges::find(kSecretEntries, key) != kSecretEntries.end();
}

bool looks_sealed(common::ByteView value) noexcept {
  // The length is tested first, so taking the label's bytes stays within the value.
  return value.size() >= kHeaderSize + kTagSize &&
         common::as_text(value.first(kSealedLabel.size())) == kSealedLabel;
}

common::Bytes seal(common::ByteView store_key, std::string_view name, common::ByteView plain) {
  common::Bytes sealed(kHeaderSize + plain.size() + kTagSize);
  std::ranges::copy(kSealedLabel, sealed.begin());
  std::uint8_t* nonce = sealed.data() + kSealedLabel.size();
  // A fresh nonce is drawn on every call, because repeating one under the same key would break the
  // cipher's protection. Sealing the same value twice therefore gives different bytes.
  randombytes_buf(nonce, kNonceSize);
  const auto ad = common::as_bytes(name);
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data() + kHeaderSize, nullptr, plain.data(), plain.size(),
                                             ad.data(), ad.size(), nullptr, nonce, store_key.data());
  return sealed;
}

std::optional<common::Bytes> open_sealed(common::ByteView store_key, std::string_view name,
                                         common::ByteView sealed) {
  if (!looks_sealed(sealed)) return std::nullopt;
  const std::uint8_t* nonce = sealed.data() + kSealedLabel.size();
  const auto ciphertext = sealed.subspan(kHeaderSize);
  common::Bytes plain(ciphertext.size() - kTagSize);
  const auto ad = common::as_bytes(name);
  // A different key, a different name or any altered byte fails here alike, and the caller cannot
  // tell which it was.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), nullptr, nullptr, ciphertext.data(), ciphertext.size(),
                                                 ad.data(), ad.size(), nonce, store_key.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace tirna::core::store
