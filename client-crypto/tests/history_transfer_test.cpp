/*
 * Checks sealed history blobs, the short code derived from data, and signed history requests. The
 * fixture seals one plaintext to a fresh key pair; tests then open that blob, or altered copies of
 * it, and compare each refusal with its catalogue text. The request tests pin the signed statement
 * byte by byte, then change one input at a time to show that verification depends on it.
 */
#include "tirna/crypto/history_transfer.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "test_support.hpp"
#include "tirna/crypto/labels.hpp"

namespace tirna::crypto {
namespace {

using common::as_bytes;
using common::Uuid;
using testing::message_text;

const Uuid kTransfer = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
// Differs from kTransfer in the last hex digit alone, so a refusal under it shows that the whole
// id counts.
const Uuid kOtherTransfer = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c9");

class HistoryTransfer : public ::testing::Test {
 protected:
  // Members initialise in declaration order, and blob needs both keys and plaintext, so it must
  // stay last. GoogleTest builds a new fixture for each test, so the key pair is new each time.
  TransferKeys keys = history_transfer::new_transfer_keys().value();
  Bytes plaintext = Bytes(100, 'h');
  Bytes blob = history_transfer::seal(keys.public_key, kTransfer, plaintext).value();

  void expect_open_fails(ByteView private_key, const Uuid& id, ByteView sealed, const std::string& text) {
    auto opened = history_transfer::open(private_key, id, sealed);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), text);
  }
};

TEST_F(HistoryTransfer, RoundTripsAndLaysOutTheBlob) {
  EXPECT_EQ(keys.private_key.size(), 32u);
  EXPECT_EQ(keys.public_key.size(), 32u);
  EXPECT_EQ(history_transfer::open(keys.private_key, kTransfer, blob), plaintext);
  // Version, 1-byte length 32, the encapsulated key, 2-byte length 116 (0x40 0x74), the ciphertext.
  ASSERT_EQ(blob.size(), 152u);
  EXPECT_EQ(blob[0], 1);
  EXPECT_EQ(blob[1], 32);
  // 0x4074 has top bits 01, which mark the two-byte length; the other 14 bits are 0x74 = 116, the
  // 100 plaintext bytes plus 16 of ciphertext overhead. The total is 1 + 1 + 32 + 2 + 116 = 152.
  EXPECT_EQ(blob[34], 0x40);
  EXPECT_EQ(blob[35], 0x74);
}

TEST_F(HistoryTransfer, LongPlaintextsUseTheFourByteLength) {
  // With the 16 bytes of overhead the ciphertext is 20,016 bytes, above the 16,383 that a 14-bit
  // length can hold, so the length's top bits become 10, read below as 2.
  const Bytes large(20'000, 'x');
  const Bytes sealed = history_transfer::seal(keys.public_key, kTransfer, large).value();
  EXPECT_EQ(sealed[34] >> 6, 2);
  EXPECT_EQ(history_transfer::open(keys.private_key, kTransfer, sealed), large);
}

TEST_F(HistoryTransfer, OpensOnlyWithItsKeyIdAndBytes) {
  const std::string refused = message_text("crypto-history-transfer-open-4", {{"e", "HpkeDecryptionError"}});
  expect_open_fails(keys.private_key, kOtherTransfer, blob, refused);
  expect_open_fails(history_transfer::new_transfer_keys()->private_key, kTransfer, blob, refused);
  Bytes tampered = blob;
  tampered.back() ^= 1;
  expect_open_fails(keys.private_key, kTransfer, tampered, refused);
  Bytes appended = blob;
  // Unlike the flipped byte, added bytes do no harm: the ciphertext's length prefix ends the blob
  // before them.
  appended.insert(appended.end(), {1, 2, 3});
  EXPECT_EQ(history_transfer::open(keys.private_key, kTransfer, appended), plaintext);
}

TEST_F(HistoryTransfer, MalformedBlobsFailWithTheirMessages) {
  expect_open_fails(keys.private_key, kTransfer, {}, message_text("crypto-history-transfer-open-1"));
  Bytes version_two = blob;
  version_two[0] = 2;
  expect_open_fails(keys.private_key, kTransfer, version_two,
                    message_text("crypto-history-transfer-open-2", {{"version", "2"}}));
  const Bytes malformed[] = {
      {1},                                      // no vectors
      Bytes(blob.begin(), blob.end() - 1),      // ciphertext cut short
      {1, 0xC0, 0, 0, 0, 0, 0, 0, 0},           // the 8-byte form does not exist
      {1, 0x40, 0x05, 0, 0, 0, 0, 0},           // a two-byte length below 64
  };
  for (const Bytes& bad : malformed) {
    auto opened = history_transfer::open(keys.private_key, kTransfer, bad);
    ASSERT_FALSE(opened);
    ASSERT_NE(opened.error().cause(), nullptr);
    // The expected text takes in the cause's own text, so this pins the message id and the
    // wrapping, not the parser's wording.
    EXPECT_EQ(opened.error().text(),
              message_text("crypto-history-transfer-open-3", {{"e", opened.error().cause()->text()}}));
  }
}

TEST_F(HistoryTransfer, SealRefusesABadPublicKey) {
  auto sealed = history_transfer::seal(ByteView(keys.public_key).first(31), kTransfer, plaintext);
  ASSERT_FALSE(sealed);
  ASSERT_NE(sealed.error().cause(), nullptr);
  EXPECT_EQ(sealed.error().text(), message_text("crypto-history-transfer-seal-1", {{"e", sealed.error().cause()->text()}}));
}

TEST(HistoryCode, IsSixDigitsWithLeadingZeros) {
  // Computed independently from SHA-256 of the code label and the data.
  Bytes counting(32);
  std::iota(counting.begin(), counting.end(), 0);
  EXPECT_EQ(history_code(counting), "631997");
  // The value here is 8763, so the code must be padded to six digits rather than printed as a
  // plain number.
  EXPECT_EQ(history_code(Bytes(32, 172)), "008763");
}

class HistoryRequest : public ::testing::Test {
 protected:
  const Identity identity = Identity::from_seed(Seed(Bytes(32, 8).data(), 32));
  const Uuid device = *Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
  const Bytes transfer_key = Bytes(32, 0x7E);
  // Signs with the three members above it, so it must be declared after them.
  const Signature signature = sign_history_request(identity, as_bytes("alice"), device, transfer_key);
};

TEST_F(HistoryRequest, StatementLayout) {
  const Bytes statement = history_request_statement(as_bytes("alice"), device, transfer_key);
  // Label of 24 bytes and a zero, the name and a zero, then the id and the key: 79 bytes, with the
  // id at offset 31 and the key at 47.
  ASSERT_EQ(statement.size(), 25u + 5 + 1 + 16 + 32);
  EXPECT_EQ(common::as_text(ByteView(statement).first(24)), labels::kHistoryRequest);
  EXPECT_EQ(statement[24], 0);
  EXPECT_EQ(common::as_text(ByteView(statement).subspan(25, 5)), "alice");
  EXPECT_EQ(statement[30], 0);
  EXPECT_EQ(testing::to_hex(ByteView(statement).subspan(31, 16)), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(Bytes(statement.begin() + 47, statement.end()), transfer_key);
}

TEST_F(HistoryRequest, VerifiesOnlyTheSignedRequest) {
  const auto& key = identity.public_key();
  EXPECT_TRUE(verify_history_request(key, as_bytes("alice"), device, transfer_key, signature));
  EXPECT_FALSE(verify_history_request(ByteView(key).first(31), as_bytes("alice"), device, transfer_key, signature));
  Bytes long_signature(signature.begin(), signature.end());
  // The first 64 bytes are still the valid signature, so the length itself must be checked.
  long_signature.push_back(0);
  EXPECT_FALSE(verify_history_request(key, as_bytes("alice"), device, transfer_key, long_signature));
  EXPECT_FALSE(verify_history_request(key, as_bytes("alicf"), device, transfer_key, signature));
  EXPECT_FALSE(verify_history_request(key, as_bytes("alice"), Uuid{}, transfer_key, signature));
  const Signature other = identity::sign(identity, as_bytes("other bytes"));
  EXPECT_FALSE(verify_history_request(key, as_bytes("alice"), device, transfer_key, other));
}

}  // namespace
}  // namespace tirna::crypto
