/*
 * Runs AES-GCM on one OpenSSL context per key: `create` loads the key once, and each message then
 * sets only its nonce and direction. `seal` and `open` process a whole message, while
 * `begin_open`, `update` and `verify` open one in steps, called in that order. They all change the
 * same context, so a key object handles one message at a time. Opening writes plaintext before the
 * tag is checked, so the output must not be used until the call that verifies it returns true.
 */
#include "tirna/crypto/aes_gcm.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace tirna::crypto {
namespace {

// EVP takes int lengths: longer inputs are fed in pieces.
constexpr std::size_t kPiece = std::size_t{1} << 30;

bool feed(EVP_CIPHER_CTX* ctx, common::ByteView input, std::uint8_t* out) {
  for (std::size_t done = 0; done < input.size();) {
    const std::size_t piece = std::min(kPiece, input.size() - done);
    int written = 0;
    // A null `out` makes EVP take the input as additional authenticated data instead of text to
    // encrypt or decrypt. Empty input never reaches this call.
    if (EVP_CipherUpdate(ctx, out ? out + done : nullptr, &written, input.data() + done, static_cast<int>(piece)) != 1) {
      return false;
    }
    done += piece;
  }
  return true;
}

}  // namespace

void AesGcmKey::Free::operator()(evp_cipher_ctx_st* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }

common::Result<AesGcmKey> AesGcmKey::create(common::ByteView key) {
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_gcm() : key.size() == 32 ? EVP_aes_256_gcm() : nullptr;
  if (cipher == nullptr) return common::fail("AES-GCM: key of wrong length");
  AesGcmKey prepared(EVP_CIPHER_CTX_new());
  // No nonce is given yet, and the direction set here is provisional: `begin` supplies both for
  // each message.
  if (!prepared.ctx_ || EVP_CipherInit_ex(prepared.ctx_.get(), cipher, nullptr, key.data(), nullptr, 1) != 1) {
    return common::fail("AES-GCM: could not prepare the key");
  }
  return prepared;
}

bool AesGcmKey::begin(bool encrypt, common::ByteView nonce, common::ByteView aad) {
  // The null cipher and key arguments keep the key already loaded, so only the nonce and direction
  // change.
  return nonce.size() == kNonceSize &&
         EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, nullptr, nonce.data(), encrypt ? 1 : 0) == 1 &&
         feed(ctx_.get(), aad, nullptr);
}

bool AesGcmKey::begin_open(common::ByteView nonce, common::ByteView aad) { return begin(false, nonce, aad); }

bool AesGcmKey::update(common::ByteView input, std::uint8_t* out) { return feed(ctx_.get(), input, out); }

bool AesGcmKey::verify(common::ByteView tag) {
  if (tag.size() != kTagSize) return false;
  // OpenSSL takes the expected tag through a non-const pointer.
  std::uint8_t expected[kTagSize];
  std::copy(tag.begin(), tag.end(), expected);
  // GCM writes nothing when it finishes; the buffer only satisfies the interface.
  std::uint8_t none[16];
  int written = 0;
  // The expected tag has to be set before the final call, which does the comparison and fails on a
  // mismatch.
  return EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, expected) == 1 &&
         EVP_CipherFinal_ex(ctx_.get(), none, &written) == 1;
}

bool AesGcmKey::seal(common::ByteView nonce, common::ByteView aad, common::ByteView plaintext, std::uint8_t* out) {
  std::uint8_t none[16];
  int written = 0;
  // `out` needs room for the plaintext plus kTagSize bytes, as the tag is written right behind the
  // ciphertext.
  return plaintext.size() <= kMaxPlaintext && begin(true, nonce, aad) && feed(ctx_.get(), plaintext, out) &&
         EVP_CipherFinal_ex(ctx_.get(), none, &written) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + plaintext.size()) == 1;
}

bool AesGcmKey::open(common::ByteView nonce, common::ByteView aad, common::ByteView sealed, std::uint8_t* out) {
  // The minimum size is tested first because the unsigned subtraction would otherwise wrap.
  if (sealed.size() < kTagSize || sealed.size() - kTagSize > kMaxPlaintext) return false;
  const std::size_t length = sealed.size() - kTagSize;
  return begin(false, nonce, aad) && feed(ctx_.get(), sealed.first(length), out) && verify(sealed.subspan(length));
}

}  // namespace tirna::crypto
