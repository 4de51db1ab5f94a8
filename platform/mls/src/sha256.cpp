/*
 * Provides SHA-256, HMAC and HKDF on top of OpenSSL's digest interface. hmac_into does the keyed
 * work for hmac and both HKDF steps, running two Digest objects in turn and wiping its pads
 * afterwards. A failing OpenSSL call throws std::bad_alloc; only an HKDF output that is too long
 * comes back as an error result.
 */
#include "sha256.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace tirna::platform::mls::sha256 {
namespace {

constexpr std::size_t block_size = 64;

// Fetched once: an implicit fetch on every digest would cost as much as hashing a short input.
const EVP_MD* sha256_md() {
  // A function-local static is initialised once even with concurrent callers; the digest is kept
  // until the process ends.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

using DigestCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// A running digest; the provider wipes its state when it is freed.
class Digest {
 public:
  Digest() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx_ || !sha256_md() || EVP_DigestInit_ex(ctx_.get(), sha256_md(), nullptr) != 1) throw std::bad_alloc();
  }
  Digest& update(ByteView data) {
    if (EVP_DigestUpdate(ctx_.get(), data.data(), data.size()) != 1) throw std::bad_alloc();
    return *this;
  }
  void finish(std::uint8_t* out) {
    if (EVP_DigestFinal_ex(ctx_.get(), out, nullptr) != 1) throw std::bad_alloc();
  }

 private:
  DigestCtx ctx_;
};

// HMAC (RFC 2104) of `data` under `key` into `out`.
void hmac_into(ByteView key, ByteView data, std::uint8_t* out) {
  // Starting from zeros pads a short key to the block size. A 100-byte key is first hashed to 32
  // bytes, followed by 32 zeros.
  std::array<std::uint8_t, block_size> pad{};
  if (key.size() > block_size) {
    Digest().update(key).finish(pad.data());
  } else {
    std::copy(key.begin(), key.end(), pad.begin());
  }
  std::array<std::uint8_t, digest_size> inner{};
  for (auto& b : pad) b ^= 0x36;
  Digest().update(pad).update(data).finish(inner.data());
  // Undoes the inner mask and applies the outer one in a single pass: key byte 0x01 was 0x37 and
  // becomes 0x5d, which is 0x01 ^ 0x5c.
  for (auto& b : pad) b ^= 0x36 ^ 0x5c;
  Digest().update(pad).update(inner).finish(out);
  common::secure_zero(pad.data(), pad.size());
  common::secure_zero(inner.data(), inner.size());
}

}  // namespace

Bytes digest(ByteView data) {
  Bytes out(digest_size);
  Digest().update(data).finish(out.data());
  return out;
}

Bytes hmac(ByteView key, ByteView data) {
  Bytes out(digest_size);
  hmac_into(key, data, out.data());
  return out;
}

SecretBytes hkdf_extract(ByteView salt, ByteView ikm) {
  SecretBytes out(digest_size);
  hmac_into(salt, ikm, out.data());
  return out;
}

Result<SecretBytes> hkdf_expand(ByteView prk, ByteView info, std::size_t length) {
  // The block counter is one byte starting at 1, which allows 255 blocks or 8160 bytes.
  if (length > 255 * digest_size) return common::fail("HKDF-Expand: output length too large");
  SecretBytes out(length);
  SecretBytes input;
  std::array<std::uint8_t, digest_size> block{};
  for (std::size_t done = 0, counter = 1; done < length; ++counter) {
    input.clear();
    // Each block after the first is chained to the one before. A length of 42 takes 32 bytes from
    // block 1 and 10 from block 2.
    if (counter > 1) input.assign(block.begin(), block.end());
    input.insert(input.end(), info.begin(), info.end());
    input.push_back(static_cast<std::uint8_t>(counter));
    hmac_into(prk, input, block.data());
    const std::size_t take = std::min(digest_size, length - done);
    std::copy_n(block.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += take;
  }
  common::secure_zero(block.data(), block.size());
  return out;
}

}  // namespace tirna::platform::mls::sha256
