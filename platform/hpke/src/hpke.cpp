// HPKE base mode (RFC 9180 sections 4, 5.1 to 5.3, 7.1.3) for DHKEM(X25519, HKDF-SHA256) and HKDF-SHA256.

#include "tirna/platform/hpke/hpke.hpp"

#include <sodium.h>

#include <limits>
#include <string_view>

#include "tirna/common/try.hpp"
#include "tirna/platform/hpke/primitives.hpp"

namespace tirna::platform::hpke {
namespace {

// These identifiers go into the hashed labels below. Sender and receiver must use the same values,
// or they derive different keys.
constexpr std::uint16_t kem_id = 0x0020;
constexpr std::uint16_t kdf_id = 0x0001;
constexpr std::uint8_t mode_base = 0x00;

// Writes the high byte first, as RFC 9180 encodes its integers: 0x0020 becomes 00 20.
void append_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void append(Bytes& out, std::string_view text) { append(out, common::as_bytes(text)); }

// Used for the KEM steps only: "KEM" and the identifier, 5 bytes.
Bytes kem_suite_id() {
  Bytes id;
  append(id, "KEM");
  append_u16(id, kem_id);
  return id;
}

// Used from the key schedule on. It names all three algorithms in 10 bytes, so the same shared
// secret gives unrelated keys under another AEAD.
Bytes hpke_suite_id(Aead aead) {
  Bytes id;
  append(id, "HPKE");
  append_u16(id, kem_id);
  append_u16(id, kdf_id);
  append_u16(id, static_cast<std::uint16_t>(aead));
  return id;
}

// Puts the version, suite and label in front of the input so that each use of the hash is
// distinct. The joined input is built in SecretBytes because `ikm` may be a secret, such as the
// Diffie-Hellman result.
SecretBytes labeled_extract(ByteView suite_id, ByteView salt, std::string_view label, ByteView ikm) {
  SecretBytes labeled;
  const auto add = [&](ByteView b) { labeled.insert(labeled.end(), b.begin(), b.end()); };
  add(common::as_bytes("HPKE-v1"));
  add(suite_id);
  add(common::as_bytes(label));
  add(ikm);
  return hkdf_extract(salt, labeled);
}

Result<SecretBytes> labeled_expand(ByteView suite_id, ByteView prk, std::string_view label, ByteView info,
                                   std::size_t length) {
  // The length is hashed as two bytes, so a larger one would be cut off there. hkdf_expand then
  // applies its own lower limit of 8160 bytes.
  if (length > std::numeric_limits<std::uint16_t>::max()) return common::fail("HPKE: output length too large");
  Bytes labeled;
  // With the length as part of the input, a shorter output is not simply the beginning of a longer
  // one.
  append_u16(labeled, static_cast<std::uint16_t>(length));
  append(labeled, "HPKE-v1");
  append(labeled, suite_id);
  append(labeled, label);
  append(labeled, info);
  return hkdf_expand(prk, labeled, length);
}

// Turns the raw Diffie-Hellman result into the shared secret. `kem_context` ties it to the two
// public keys of this exchange.
Result<SecretBytes> extract_and_expand(ByteView dh, ByteView kem_context) {
  const Bytes suite = kem_suite_id();
  const SecretBytes prk = labeled_extract(suite, {}, "eae_prk", dh);
  return labeled_expand(suite, prk, "shared_secret", kem_context, hash_size);
}

Result<KeyPair> key_pair_from_private(SecretBytes private_key) {
  // The public key must be computed before the next line moves the private key away.
  TIRNA_TRY(auto pub, x25519_public_key(private_key));
  return KeyPair{std::move(private_key), std::move(pub)};
}

}  // namespace

// Fills a Context from the key schedule's outputs; the class keeps its fields private.
struct ContextAccess {
  static Result<Context> key_schedule(Aead aead, ByteView shared_secret, ByteView info) {
    // An enum can hold a value outside its list, and the size functions would treat such a value
    // as ChaCha20-Poly1305.
    if (aead != Aead::Aes128Gcm && aead != Aead::ChaCha20Poly1305) return common::fail("HPKE: unsupported AEAD");
    const Bytes suite = hpke_suite_id(aead);
    // Base mode has no pre-shared key, so its id is empty here, as is the key itself in the
    // extraction of `secret`.
    const SecretBytes psk_id_hash = labeled_extract(suite, {}, "psk_id_hash", {});
    const SecretBytes info_hash = labeled_extract(suite, {}, "info_hash", info);
    // Ends up as 65 bytes: the mode, then two 32-byte hashes. `info` enters through its hash, so
    // both sides must pass the same `info`.
    Bytes key_schedule_context{mode_base};
    append(key_schedule_context, psk_id_hash);
    append(key_schedule_context, info_hash);
    // The shared secret goes in as the salt, not as the input material; swapping the two would
    // break agreement with other implementations.
    const SecretBytes secret = labeled_extract(suite, shared_secret, "secret", {});

    // The three outputs share secret and context and differ by label and length.
    auto key = labeled_expand(suite, secret, "key", key_schedule_context, aead_key_size(aead));
    auto nonce = labeled_expand(suite, secret, "base_nonce", key_schedule_context, aead_nonce_size(aead));
    auto exporter = labeled_expand(suite, secret, "exp", key_schedule_context, hash_size);
    if (!key || !nonce || !exporter) return common::fail("HPKE: key schedule failed");
    Context context;
    context.aead_ = aead;
    context.key_ = std::move(*key);
    context.base_nonce_ = std::move(*nonce);
    context.exporter_secret_ = std::move(*exporter);
    return context;
  }

  // XORs the sequence number, high byte first, into the last 8 of the 12 nonce bytes. For 258
  // (0x0102) the last byte is XORed with 02 and the one before it with 01; for 0 the base nonce is
  // used unchanged.
  static Bytes nonce(const Context& context) {
    Bytes nonce(context.base_nonce_.begin(), context.base_nonce_.end());
    for (std::size_t i = 0; i < sizeof context.seq_; ++i) {
      nonce[nonce.size() - 1 - i] ^= static_cast<std::uint8_t>(context.seq_ >> (8 * i));
    }
    return nonce;
  }
};

Result<KeyPair> generate_key_pair() {
  // sodium_init returns 1 when it has already run, so only a negative result is a failure.
  if (sodium_init() < 0) return common::fail("HPKE: the random generator is unavailable");
  SecretBytes private_key(x25519_key_size);
  randombytes_buf(private_key.data(), private_key.size());
  return key_pair_from_private(std::move(private_key));
}

// Deterministic: the same `ikm` gives the same pair, so it needs as much entropy as a private key.
// No retry is needed, as X25519 accepts any 32 bytes as a scalar.
Result<KeyPair> derive_key_pair(ByteView ikm) {
  const Bytes suite = kem_suite_id();
  const SecretBytes dkp_prk = labeled_extract(suite, {}, "dkp_prk", ikm);
  TIRNA_TRY(auto sk, labeled_expand(suite, dkp_prk, "sk", {}, x25519_key_size));
  return key_pair_from_private(std::move(sk));
}

Result<Bytes> Context::seal(ByteView aad, ByteView plaintext) {
  // Stopping at the maximum keeps `seq_` from wrapping to 0, which would repeat a nonce under the
  // same key.
  if (seq_ == std::numeric_limits<std::uint64_t>::max()) return common::fail("HPKE: message limit reached");
  auto sealed = aead_seal(aead_, key_, ContextAccess::nonce(*this), aad, plaintext);
  // The number advances only on success, so sender and receiver stay in step when the receiver
  // opens messages in the order they were sealed.
  if (sealed) ++seq_;
  return sealed;
}

Result<Bytes> Context::open(ByteView aad, ByteView ciphertext) {
  if (seq_ == std::numeric_limits<std::uint64_t>::max()) return common::fail("HPKE: message limit reached");
  auto opened = aead_open(aead_, key_, ContextAccess::nonce(*this), aad, ciphertext);
  // A ciphertext that fails to open leaves `seq_` alone, so the genuine next message can still be
  // opened.
  if (opened) ++seq_;
  return opened;
}

// Doesn't touch `seq_`: it can be called at any point between messages, and both sides get the
// same secret for the same context and length.
Result<SecretBytes> Context::export_secret(ByteView exporter_context, std::size_t length) const {
  return labeled_expand(hpke_suite_id(aead_), exporter_secret_, "sec", exporter_context, length);
}

Result<SenderSetup> setup_base_sender(Aead aead, ByteView recipient_public, ByteView info,
                                      const std::optional<KeyPair>& ephemeral) {
  TIRNA_TRY(auto generated, ephemeral ? Result<KeyPair>(*ephemeral) : generate_key_pair());
  TIRNA_TRY(auto dh, x25519(generated.private_key, recipient_public));
  Bytes enc = generated.public_key;
  // The encapsulated key followed by the recipient's key. The receiver must build this in the same
  // order to reach the same shared secret.
  Bytes kem_context = enc;
  append(kem_context, recipient_public);
  TIRNA_TRY(auto shared, extract_and_expand(dh, kem_context));
  TIRNA_TRY(auto context, ContextAccess::key_schedule(aead, shared, info));
  return SenderSetup{std::move(enc), std::move(context)};
}

// Mirrors the sender: X25519 of its own private key and `enc` gives the value the sender got. A
// wrong key or `info` of valid form isn't noticed here; it shows when the first message fails to
// open.
Result<Context> setup_base_receiver(Aead aead, ByteView enc, ByteView recipient_private, ByteView info) {
  TIRNA_TRY(auto dh, x25519(recipient_private, enc));
  // The caller passes only the private key, so the public half needed for the context is computed
  // again.
  TIRNA_TRY(auto recipient_public, x25519_public_key(recipient_private));
  Bytes kem_context(enc.begin(), enc.end());
  append(kem_context, recipient_public);
  TIRNA_TRY(auto shared, extract_and_expand(dh, kem_context));
  return ContextAccess::key_schedule(aead, shared, info);
}

// Each call sets up a context of its own with a fresh ephemeral key, so message number 0 is used
// once per key. The receiver needs both parts of the result.
Result<Sealed> seal(Aead aead, ByteView recipient_public, ByteView info, ByteView aad, ByteView plaintext) {
  TIRNA_TRY(auto setup, setup_base_sender(aead, recipient_public, info));
  TIRNA_TRY(auto ciphertext, setup.context.seal(aad, plaintext));
  return Sealed{std::move(setup.enc), std::move(ciphertext)};
}

Result<Bytes> open(Aead aead, ByteView enc, ByteView recipient_private, ByteView info, ByteView aad,
                   ByteView ciphertext) {
  TIRNA_TRY(auto context, setup_base_receiver(aead, enc, recipient_private, info));
  // The new context starts at number 0, which matches the single message sealed above.
  return context.open(aad, ciphertext);
}

}  // namespace tirna::platform::hpke
