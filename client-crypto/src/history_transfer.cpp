/*
 * Encrypts data with HPKE to a transfer public key and builds the signed request and the six-digit
 * code used around it. The receiving side makes its pair with `new_transfer_keys`; `seal` writes a
 * version byte, then the encapsulated key and the ciphertext as length-prefixed vectors, and
 * `open` reads them in the same order. Signing and verifying a request both go through
 * `history_request_statement`, so they cover identical bytes.
 */
#include "tirna/crypto/history_transfer.hpp"

#include <sodium.h>

#include <optional>

#include "ed25519.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/crypto/labels.hpp"
#include "tirna/platform/hpke/hpke.hpp"

namespace tirna::crypto {
namespace {

namespace hpke = platform::hpke;

constexpr std::uint8_t kBlobVersion = 1;
constexpr auto kAead = hpke::Aead::ChaCha20Poly1305;

// Passed as the HPKE info on both sides; `open` fails if it differs from what `seal` used.
ByteView transfer_info() { return common::as_bytes(labels::kHistoryTransfer); }

// RFC 9420 variable-length integers: 1, 2 or 4 bytes chosen by the top two bits.
Result<void> write_vector(Bytes& out, ByteView data) {
  const std::size_t n = data.size();
  if (n < 64) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 16384) {
    // The prefix 01 marks two bytes: length 300, which is 0x12C, becomes 0x41 0x2C.
    out.push_back(static_cast<std::uint8_t>(0x40 | n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < (std::size_t{1} << 30)) {
    // The prefix 10 marks four bytes: length 20000, which is 0x4E20, becomes 0x80 0x00 0x4E 0x20.
    out.push_back(static_cast<std::uint8_t>(0x80 | n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    return common::fail("length too large for a variable-length integer");
  }
  out.insert(out.end(), data.begin(), data.end());
  return {};
}

// Takes one vector off the front of `in`.
Result<ByteView> read_vector(ByteView& in) {
  if (in.empty()) return common::fail("truncated vector length");
  // The top two bits give the size of the length field as 1, 2 or 4 bytes; the fourth pattern
  // would mean 8, which is refused.
  const std::size_t size = std::size_t{1} << (in[0] >> 6);
  if (size == 8) return common::fail("invalid variable-length integer prefix");
  if (in.size() < size) return common::fail("truncated vector length");
  std::size_t n = in[0] & 0x3F;
  for (std::size_t i = 1; i < size; ++i) n = n << 8 | in[i];
  // Only the shortest form is accepted, so each length has exactly one encoding: 63 in two bytes
  // is an error, 64 is not.
  if ((size == 2 && n < 64) || (size == 4 && n < 16384)) return common::fail("non-minimal vector length");
  in = in.subspan(size);
  if (in.size() < n) return common::fail("truncated vector");
  const ByteView data = in.first(n);
  in = in.subspan(n);
  return data;
}

}  // namespace

namespace history_transfer {

Result<TransferKeys> new_transfer_keys() {
  SecretBytes ikm(32);
  randombytes_buf(ikm.data(), ikm.size());
  auto pair = hpke::derive_key_pair(ikm);
  if (!pair) return common::fail(common::message_over("crypto-history-transfer-new-transfer-keys-2", pair.error()));
  return TransferKeys{std::move(pair->private_key), std::move(pair->public_key)};
}

Result<Bytes> seal(ByteView transfer_public_key, const common::Uuid& transfer_id, ByteView plaintext) {
  // The transfer id is the additional authenticated data, so the blob opens only under the same
  // id.
  auto sealed = hpke::seal(kAead, transfer_public_key, transfer_info(), transfer_id.octets(), plaintext);
  if (!sealed) return common::fail(common::message_over("crypto-history-transfer-seal-1", sealed.error()));
  Bytes blob{kBlobVersion};
  // The order is part of the format: `open` takes the first vector as the encapsulated key.
  for (const Bytes* part : {&sealed->enc, &sealed->ciphertext}) {
    auto written = write_vector(blob, *part);
    if (!written) return common::fail(common::message_over("crypto-history-transfer-seal-2", written.error()));
  }
  return blob;
}

Result<Bytes> open(ByteView transfer_private_key, const common::Uuid& transfer_id, ByteView sealed) {
  if (sealed.empty()) return common::fail(common::message_error("crypto-history-transfer-open-1"));
  if (sealed[0] != kBlobVersion) {
    return common::fail(
        common::message_error("crypto-history-transfer-open-2", {{"version", std::to_string(sealed[0])}}));
  }
  ByteView rest = sealed.subspan(1);
  auto enc = read_vector(rest);
  // A failed first read is carried over into `ciphertext`, so the single check below reports
  // either error.
  auto ciphertext = enc ? read_vector(rest) : enc;
  if (!ciphertext) return common::fail(common::message_over("crypto-history-transfer-open-3", ciphertext.error()));
  auto plaintext = hpke::open(kAead, *enc, transfer_private_key, transfer_info(), transfer_id.octets(), *ciphertext);
  if (!plaintext) {
    // The same fixed error is reported whatever the reason, and the HPKE error itself is dropped.
    return common::fail(
        common::message_over("crypto-history-transfer-open-4", common::Error("HpkeDecryptionError")));
  }
  return plaintext;
}

}  // namespace history_transfer

// Layout: the label, a zero byte, the login name, a zero byte, the 16 octets of the device id,
// then the transfer key. The zero bytes mark the ends of the two leading text parts. Signer and
// verifier must agree on every byte, so a change here makes existing signatures fail.
Bytes history_request_statement(ByteView login_name, const common::Uuid& device_id, ByteView transfer_public_key) {
  Bytes statement(labels::kHistoryRequest.begin(), labels::kHistoryRequest.end());
  statement.push_back(0);
  statement.insert(statement.end(), login_name.begin(), login_name.end());
  statement.push_back(0);
  statement.insert(statement.end(), device_id.octets().begin(), device_id.octets().end());
  statement.insert(statement.end(), transfer_public_key.begin(), transfer_public_key.end());
  return statement;
}

Signature sign_history_request(const Identity& identity, ByteView login_name, const common::Uuid& device_id,
                               ByteView transfer_public_key) {
  return identity::sign(identity, history_request_statement(login_name, device_id, transfer_public_key));
}

bool verify_history_request(ByteView identity_public_key, ByteView login_name, const common::Uuid& device_id,
                            ByteView transfer_public_key, ByteView signature) {
  return ed25519_verify(identity_public_key, history_request_statement(login_name, device_id, transfer_public_key),
                        signature);
}

std::string history_code(ByteView data) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> h{};
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // Hashing the label first keeps the code distinct from one taken from a plain SHA-256 of the
  // same data.
  crypto_hash_sha256_update(&state, common::as_bytes(labels::kHistoryCode).data(), labels::kHistoryCode.size());
  crypto_hash_sha256_update(&state, data.data(), data.size());
  crypto_hash_sha256_final(&state, h.data());
  // Reads the first four digest bytes as a big-endian number.
  const std::uint32_t v = std::uint32_t{h[0]} << 24 | std::uint32_t{h[1]} << 16 | std::uint32_t{h[2]} << 8 | h[3];
  std::string code = std::to_string(v % 1'000'000);
  // Restores the leading zeros: 4294000042 leaves a remainder of 42 and gives "000042". The
  // remainder has at most six digits, so the subtraction cannot wrap.
  return std::string(6 - code.size(), '0') + code;
}

}  // namespace tirna::crypto
