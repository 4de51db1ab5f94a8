// AES-128-GCM over OpenSSL EVP and ChaCha20-Poly1305 (IETF) over libsodium.

#include <openssl/evp.h>
#include <sodium.h>

#include <memory>

#include "tirna/common/try.hpp"
#include "tirna/platform/hpke/primitives.hpp"

namespace tirna::platform::hpke {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

int as_int(std::size_t n) { return static_cast<int>(n); }

// Returns the ciphertext with the 16-byte tag appended, so 5 bytes of plaintext give 21 bytes.
Result<Bytes> aes_gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  Bytes out(plaintext.size() + aead_tag_size);
  int len = 0;
  int total = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce loaded, since the nonce is read at the length set before. Additional data goes in
  // with a null output pointer and must come before the plaintext. The chain stops at the first
  // failure, including a context that couldn't be allocated.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, as_int(nonce.size()), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
            (aad.empty() || EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), as_int(aad.size())) == 1) &&
            (plaintext.empty() ||
             EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), as_int(plaintext.size())) == 1);
  if (ok) {
    // With an empty plaintext `len` still holds the size of the additional data. Using it would
    // move the write position wrongly: 20 bytes of additional data would point past a 16-byte
    // buffer.
    total = plaintext.empty() ? 0 : len;
    // The tag exists only once the final step has run, so it is fetched after it.
    ok =
        EVP_EncryptFinal_ex(ctx.get(), out.data() + total, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, as_int(aead_tag_size), out.data() + plaintext.size()) == 1;
  }
  if (!ok) return common::fail("AES-128-GCM: encryption failed");
  return out;
}

Result<Bytes> aes_gcm_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext) {
  // Relies on aead_open having checked that the tag fits; a shorter input would wrap this unsigned
  // subtraction to a huge size.
  const std::size_t body = ciphertext.size() - aead_tag_size;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  Bytes out(body);
  // A copy is needed because the control call takes a non-const pointer.
  Bytes tag(ciphertext.begin() + static_cast<std::ptrdiff_t>(body), ciphertext.end());
  int len = 0;
  // Follows the order used for sealing, and hands over the expected tag before the final step,
  // which compares it.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, as_int(nonce.size()), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
            (aad.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), as_int(aad.size())) == 1) &&
            (body == 0 || EVP_DecryptUpdate(ctx.get(), out.data(), &len, ciphertext.data(), as_int(body)) == 1) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, as_int(aead_tag_size), tag.data()) == 1;
  const int written = body == 0 ? 0 : len;
  // Until the final step succeeds, `out` holds plaintext that hasn't been authenticated. It is
  // wiped on failure and not returned.
  if (!ok || EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &len) != 1) {
    common::secure_zero(out.data(), out.size());
    return common::fail("AES-128-GCM: the ciphertext does not authenticate");
  }
  return out;
}

Result<Bytes> chacha_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  // libsodium's combined form writes the ciphertext and then the tag into this one buffer.
  Bytes out(plaintext.size() + crypto_aead_chacha20poly1305_ietf_ABYTES);
  unsigned long long len = 0;
  // The null argument is the secret nonce, which this construction doesn't use.
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &len, plaintext.data(), plaintext.size(), aad.data(),
                                            aad.size(), nullptr, nonce.data(), key.data());
  return out;
}

Result<Bytes> chacha_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext) {
  // Needs the same length check in aead_open as the AES path does.
  Bytes out(ciphertext.size() - aead_tag_size);
  unsigned long long len = 0;
  // libsodium checks the tag itself and returns non-zero on a mismatch.
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &len, nullptr, ciphertext.data(), ciphertext.size(),
                                                aad.data(), aad.size(), nonce.data(), key.data()) != 0) {
    return common::fail("ChaCha20-Poly1305: the ciphertext does not authenticate");
  }
  return out;
}

// The ciphers get bare pointers to key and nonce and read a fixed number of bytes, so a short one
// would be read past its end.
Result<void> check_sizes(Aead aead, ByteView key, ByteView nonce) {
  if (key.size() != aead_key_size(aead) || nonce.size() != aead_nonce_size(aead)) {
    return common::fail("AEAD: wrong key or nonce size");
  }
  return {};
}

}  // namespace

// Any value other than Aes128Gcm gets the ChaCha20 size. ContextAccess::key_schedule therefore
// refuses unknown values before it asks for a size.
std::size_t aead_key_size(Aead aead) { return aead == Aead::Aes128Gcm ? 16 : 32; }
std::size_t aead_nonce_size(Aead) { return 12; }

Result<Bytes> aead_seal(Aead aead, ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  TIRNA_CHECK(check_sizes(aead, key, nonce));
  return aead == Aead::Aes128Gcm ? aes_gcm_seal(key, nonce, aad, plaintext) : chacha_seal(key, nonce, aad, plaintext);
}

Result<Bytes> aead_open(Aead aead, ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext) {
  TIRNA_CHECK(check_sizes(aead, key, nonce));
  // Both open functions subtract the tag size without checking. Exactly 16 bytes is valid: that is
  // the tag of an empty plaintext.
  if (ciphertext.size() < aead_tag_size) return common::fail("AEAD: the ciphertext is shorter than its tag");
  return aead == Aead::Aes128Gcm ? aes_gcm_open(key, nonce, aad, ciphertext) : chacha_open(key, nonce, aad, ciphertext);
}

}  // namespace tirna::platform::hpke
