/*
 * Checks the HPKE functions against fixed vectors read from a JSON file, then by round trips with
 * fresh keys, by damaged inputs and by bad keys, and checks HKDF against a published case. The
 * vector test runs a sender and a receiver side by side, and the two must process the same number
 * of messages, since each context counts them for itself. Setup, seal and open report failure
 * through a result that tests as false, which is what the refusal checks look for.
 */
#include "tirna/platform/hpke/hpke.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tirna/common/hex.hpp"
#include "tirna/platform/hpke/primitives.hpp"

namespace tirna::platform::hpke {
namespace {

Bytes unhex(const std::string& hex) { return common::from_hex(hex).value(); }

// Copies any byte range into Bytes, so that secret buffers can be compared with the decoded hex by
// EXPECT_EQ.
template <class B>
Bytes plain(const B& bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

nlohmann::json vectors() {
  std::ifstream in(TIRNA_HPKE_VECTORS);
  return nlohmann::json::parse(in);
}

// RFC 9180 Appendix A.1.1 and A.2.1: every intermediate value, every listed encryption and export.
TEST(Hpke, BaseModeMatchesRfcVectors) {
  const auto all = vectors();
  // Without this check an empty vector file would let the loop below pass without testing
  // anything.
  ASSERT_EQ(all.size(), 2u);
  for (const auto& v : all) {
    const auto aead = static_cast<Aead>(v["aead_id"].get<int>());
    SCOPED_TRACE(v["aead_id"].get<int>());
    auto eph = derive_key_pair(unhex(v["ikmE"]));
    auto rec = derive_key_pair(unhex(v["ikmR"]));
    ASSERT_TRUE(eph && rec);
    EXPECT_EQ(plain(eph->private_key), unhex(v["skEm"]));
    EXPECT_EQ(eph->public_key, unhex(v["pkEm"]));
    EXPECT_EQ(plain(rec->private_key), unhex(v["skRm"]));
    EXPECT_EQ(rec->public_key, unhex(v["pkRm"]));

    const Bytes info = unhex(v["info"]);
    // The vector's own ephemeral pair is passed in; with a random one, `enc` and every ciphertext
    // would differ from the listed values.
    auto sender = setup_base_sender(aead, rec->public_key, info, *eph);
    ASSERT_TRUE(sender) << sender.error().text();
    EXPECT_EQ(sender->enc, unhex(v["enc"]));
    auto receiver = setup_base_receiver(aead, sender->enc, rec->private_key, info);
    ASSERT_TRUE(receiver) << receiver.error().text();

    // Counts the messages sealed so far. If the list goes from sequence 2 to 4, `seq` is 3 after
    // the first of them, the inner loop sends one filler message, and the check then runs at 4.
    std::uint64_t seq = 0;
    for (const auto& e : v["encryptions"]) {
      const Bytes pt = unhex(e["pt"]);
      const Bytes aad = unhex(e["aad"]);
      // Advance both contexts to the listed sequence number.
      for (; seq < e["sequence_number"].get<std::uint64_t>(); ++seq) {
        auto ct = sender->context.seal(aad, pt);
        ASSERT_TRUE(ct);
        // The receiver has to open the filler messages too, or its counter would lag behind and
        // the next listed ciphertext would not open.
        ASSERT_TRUE(receiver->open(aad, *ct));
      }
      auto ct = sender->context.seal(aad, pt);
      ASSERT_TRUE(ct);
      EXPECT_EQ(*ct, unhex(e["ct"])) << "sequence " << seq;
      auto opened = receiver->open(aad, *ct);
      ASSERT_TRUE(opened);
      EXPECT_EQ(*opened, pt);
      ++seq;
    }
    for (const auto& x : v["exports"]) {
      // Exports are taken after all the messages, and both sides must derive the same value, so
      // the sequence number must have no influence on them.
      auto from_sender = sender->context.export_secret(unhex(x["exporter_context"]), x["L"].get<std::size_t>());
      auto from_receiver = receiver->export_secret(unhex(x["exporter_context"]), x["L"].get<std::size_t>());
      ASSERT_TRUE(from_sender && from_receiver);
      EXPECT_EQ(plain(*from_sender), unhex(x["exported_value"]));
      EXPECT_EQ(plain(*from_receiver), unhex(x["exported_value"]));
    }
  }
}

TEST(Hpke, SingleShotRoundTripAndTampering) {
  for (const Aead aead : {Aead::Aes128Gcm, Aead::ChaCha20Poly1305}) {
    auto rec = generate_key_pair();
    ASSERT_TRUE(rec);
    const Bytes info = plain(common::as_bytes("info"));
    const Bytes aad = plain(common::as_bytes("aad"));
    const Bytes pt = plain(common::as_bytes("a secret"));
    auto sealed = seal(aead, rec->public_key, info, aad, pt);
    ASSERT_TRUE(sealed);
    auto opened = open(aead, sealed->enc, rec->private_key, info, aad, sealed->ciphertext);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, pt);

    Bytes flipped = sealed->ciphertext;
    // One changed bit is enough for the authentication tag to mismatch.
    flipped[0] ^= 1;
    EXPECT_FALSE(open(aead, sealed->enc, rec->private_key, info, aad, flipped));
    // `info` enters the key schedule, so another value yields another key; `aad`, left out in the
    // next check, is covered by the tag instead.
    EXPECT_FALSE(open(aead, sealed->enc, rec->private_key, plain(common::as_bytes("other")), aad, sealed->ciphertext));
    EXPECT_FALSE(open(aead, sealed->enc, rec->private_key, info, {}, sealed->ciphertext));
    // Five bytes cannot even hold the 16-byte tag, so this must fail without a length underflow.
    EXPECT_FALSE(open(aead, sealed->enc, rec->private_key, info, aad, Bytes(5)));
  }
}

TEST(Hpke, RefusesMalformedAndLowOrderKeys) {
  auto rec = generate_key_pair();
  ASSERT_TRUE(rec);
  EXPECT_FALSE(setup_base_sender(Aead::ChaCha20Poly1305, Bytes(31, 9), {}));
  // The all-zero point gives an all-zero shared secret.
  EXPECT_FALSE(setup_base_sender(Aead::ChaCha20Poly1305, Bytes(32, 0), {}));
  EXPECT_FALSE(setup_base_receiver(Aead::ChaCha20Poly1305, Bytes(32, 0), rec->private_key, {}));
  // The public key is good here, so the refusal must come from the AEAD id alone.
  EXPECT_FALSE(setup_base_sender(static_cast<Aead>(2), rec->public_key, {}));
}

TEST(Hkdf, MatchesRfc5869CaseOne) {
  const Bytes ikm(22, 0x0b);
  const Bytes salt = unhex("000102030405060708090a0b0c");
  const Bytes info = unhex("f0f1f2f3f4f5f6f7f8f9");
  const auto prk = hkdf_extract(salt, ikm);
  EXPECT_EQ(plain(prk), unhex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5"));
  // 42 bytes take two SHA-256 blocks, 32 bytes and then 10, so this also covers block chaining and
  // the cut of the last block.
  auto okm = hkdf_expand(prk, info, 42);
  ASSERT_TRUE(okm);
  EXPECT_EQ(plain(*okm), unhex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
  // HKDF numbers its blocks with one byte, so SHA-256 output ends at 255 * 32 = 8160 bytes; 8161
  // must be refused.
  EXPECT_FALSE(hkdf_expand(prk, info, 255 * 32 + 1));
}

}  // namespace
}  // namespace tirna::platform::hpke
