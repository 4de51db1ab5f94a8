/*
 * Signs and verifies framed MLS content and converts it to and from public and private messages.
 * Public messages stay readable, with a membership tag for member senders. Private messages
 * encrypt the content with a key from the secret tree, then encrypt the sender's leaf, generation
 * and guard under a key derived from that ciphertext; receiving undoes the two layers in reverse.
 * Both receiving functions leave the signature to verify_framed_content, which the caller must run
 * separately.
 */
#include "tirna/platform/mls/message_protection.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "tirna/common/try.hpp"
#include "tirna/platform/hpke/primitives.hpp"

namespace tirna::platform::mls {
namespace {

constexpr std::size_t reuse_guard_size = 4;

// For these senders the signature covers the group context, tying it to one group state. For the
// others framed_content_tbs ignores the context it is given.
bool binds_context(SenderType type) { return type == SenderType::member || type == SenderType::new_member_commit; }

// Covers the signed bytes and the authentication data, signature included, so the tag can only be
// computed after signing.
Bytes tbm(const AuthenticatedContent& content, const GroupContext& context) {
  Writer w;
  w.raw(framed_content_tbs(content.wire_format, content.content, context));
  content.auth.write(w);
  return w.take();
}

Bytes private_content_aad(const PrivateMessage& m) {
  Writer w;
  w.opaque(m.group_id);
  w.u64(m.epoch);
  w.u8(static_cast<std::uint8_t>(m.content_type));
  w.opaque(m.authenticated_data);
  return w.take();
}

// Holds the same fields as private_content_aad except authenticated_data. Sender and receiver must
// build identical bytes, or decryption fails.
Bytes sender_data_aad(const PrivateMessage& m) {
  Writer w;
  w.opaque(m.group_id);
  w.u64(m.epoch);
  w.u8(static_cast<std::uint8_t>(m.content_type));
  return w.take();
}

RatchetKind ratchet_for(ContentType type) {
  return type == ContentType::application ? RatchetKind::application : RatchetKind::handshake;
}

// XORs the guard into the first four nonce bytes: 0x10 with a guard byte of 0x01 becomes 0x11. The
// random guard makes a repeated nonce unlikely even if a key generation is used twice. The
// receiver applies the same guard to reach the same nonce.
SecretBytes guarded_nonce(const SecretBytes& nonce, ByteView guard) {
  SecretBytes out = nonce;
  for (std::size_t i = 0; i < reuse_guard_size; ++i) out[i] ^= guard[i];
  return out;
}

}  // namespace

// The wire format is part of the signed bytes, so content signed for a public message does not
// verify as a private one.
Bytes framed_content_tbs(WireFormat wire_format, const FramedContent& content, const GroupContext& context) {
  Writer w;
  w.u16(protocol_version_mls10);
  w.u16(static_cast<std::uint16_t>(wire_format));
  content.write(w);
  if (binds_context(content.sender.type)) context.write(w);
  return w.take();
}

Result<Bytes> sign_framed_content(WireFormat wire_format, const FramedContent& content, const GroupContext& context,
                                  ByteView signature_private_key) {
  return sign_with_label(signature_private_key, "FramedContentTBS", framed_content_tbs(wire_format, content, context));
}

bool verify_framed_content(const AuthenticatedContent& content, const GroupContext& context,
                           ByteView signature_public_key) {
  return verify_with_label(signature_public_key, "FramedContentTBS",
                           framed_content_tbs(content.wire_format, content.content, context), content.auth.signature);
}

Bytes membership_tag(const CipherSuite& suite, ByteView membership_key, const AuthenticatedContent& content,
                     const GroupContext& context) {
  return mac(suite, membership_key, tbm(content, context));
}

Result<PublicMessage> protect_public(const CipherSuite& suite, const AuthenticatedContent& content,
                                     const GroupContext& context, ByteView membership_key) {
  if (content.content.content_type() == ContentType::application) {
    return common::fail("MLS: application data is not sent as a public message");
  }
  if (content.wire_format != WireFormat::public_message)
    return common::fail("MLS: content framed for another wire format");
  PublicMessage m{content.content, content.auth, std::nullopt};
  // Only members hold the membership key, so other senders get no tag.
  if (content.content.sender.type == SenderType::member) {
    m.membership_tag = membership_tag(suite, membership_key, content, context);
  }
  return m;
}

Result<AuthenticatedContent> unprotect_public(const CipherSuite& suite, const PublicMessage& message,
                                              const GroupContext& context, ByteView membership_key) {
  AuthenticatedContent content{WireFormat::public_message, message.content, message.auth};
  if (message.content.content_type() == ContentType::application) {
    return common::fail("MLS: application data arrived as a public message");
  }
  if (message.content.sender.type == SenderType::member) {
    const Bytes expected = membership_tag(suite, membership_key, content, context);
    // The sizes must match first, because sodium_memcmp reads expected.size() bytes from both
    // buffers. It compares in constant time, so timing does not reveal how much of the tag was
    // right.
    if (!message.membership_tag || message.membership_tag->size() != expected.size() ||
        sodium_memcmp(message.membership_tag->data(), expected.data(), expected.size()) != 0) {
      return common::fail("MLS: the membership tag does not verify");
    }
  }
  return content;
}

Result<PrivateMessage> protect_private(const CipherSuite& suite, const AuthenticatedContent& content,
                                       SecretTree& secret_tree, ByteView sender_data_secret, std::size_t padding) {
  const FramedContent& framed = content.content;
  if (framed.sender.type != SenderType::member) return common::fail("MLS: only members send private messages");
  if (content.wire_format != WireFormat::private_message)
    return common::fail("MLS: content framed for another wire format");
  // The header fields are filled in first because both sets of associated data are built from m.
  // The two encrypted fields start empty.
  PrivateMessage m{framed.group_id, framed.epoch, framed.content_type(), framed.authenticated_data, {}, {}};

  TIRNA_TRY(auto key, secret_tree.next(framed.sender.index, ratchet_for(m.content_type)));
  std::array<std::uint8_t, reuse_guard_size> guard{};
  randombytes_buf(guard.data(), guard.size());

  Writer plaintext;
  framed.write_content(plaintext);
  content.auth.write(plaintext);
  // Zero padding hides the content's length. No padding size is sent: the receiver treats whatever
  // follows the authentication data as padding.
  plaintext.raw(Bytes(padding, 0));
  Bytes body = plaintext.take();
  TIRNA_TRY(m.ciphertext,
            hpke::aead_seal(suite.aead, key.key, guarded_nonce(key.nonce, guard), private_content_aad(m), body));
  common::secure_zero(body.data(), body.size());

  // Gives the receiver what it needs to find the content key: leaf, generation and guard, 4 + 4 +
  // 4 = 12 bytes.
  Writer sender_data;
  sender_data.u32(framed.sender.index);
  sender_data.u32(key.generation);
  sender_data.raw(guard);
  // The key and nonce depend on the finished ciphertext, so the content has to be sealed before
  // the sender data.
  TIRNA_TRY(auto sd_key, sender_data_key(suite, sender_data_secret, m.ciphertext));
  TIRNA_TRY(auto sd_nonce, sender_data_nonce(suite, sender_data_secret, m.ciphertext));
  TIRNA_TRY(m.encrypted_sender_data,
            hpke::aead_seal(suite.aead, sd_key, sd_nonce, sender_data_aad(m), sender_data.bytes()));
  return m;
}

Result<SenderData> open_sender_data(const CipherSuite& suite, const PrivateMessage& message,
                                    ByteView sender_data_secret) {
  TIRNA_TRY(auto sd_key, sender_data_key(suite, sender_data_secret, message.ciphertext));
  TIRNA_TRY(auto sd_nonce, sender_data_nonce(suite, sender_data_secret, message.ciphertext));
  TIRNA_TRY(auto sender_data,
            hpke::aead_open(suite.aead, sd_key, sd_nonce, sender_data_aad(message), message.encrypted_sender_data));
  return decode(sender_data, [](Reader& r) {
    // The braces fix the reading order, leaf index first and then generation, to match
    // protect_private.
    SenderData s{r.u32(), r.u32(), {}};
    const auto guard = r.raw(reuse_guard_size);
    s.guard.assign(guard.begin(), guard.end());
    return s;
  });
}

// Handles the message in dependency order: sender data, ratchet step, content. On success, a
// non-null pending receives the step in place of the secret tree, and recording it with take is
// then up to the caller. On failure pending is left untouched.
Result<AuthenticatedContent> unprotect_private(const CipherSuite& suite, const PrivateMessage& message,
                                               SecretTree& secret_tree, ByteView sender_data_secret,
                                               RatchetStep* pending) {
  TIRNA_TRY(auto sd, open_sender_data(suite, message, sender_data_secret));
  TIRNA_TRY(auto step, secret_tree.step(sd.leaf, ratchet_for(message.content_type), sd.generation));
  TIRNA_TRY(auto plaintext, hpke::aead_open(suite.aead, step.key.key, guarded_nonce(step.key.nonce, sd.guard),
                                            private_content_aad(message), message.ciphertext));

  AuthenticatedContent out;
  out.wire_format = WireFormat::private_message;
  out.content.group_id = message.group_id;
  out.content.epoch = message.epoch;
  // Private messages carry no sender type, as only members may send them. The index comes from the
  // decrypted sender data.
  out.content.sender = Sender{SenderType::member, sd.leaf};
  out.content.authenticated_data = message.authenticated_data;
  auto parsed = decode(plaintext, [&](Reader& r) {
    out.content.content = FramedContent::read_content(r, message.content_type);
    out.auth = FramedContentAuthData::read(r, message.content_type);
    // Everything left after the authentication data must be zero: with 100 bytes of plaintext and
    // the reader at 70, the last 30 are checked.
    const ByteView padding = r.raw(plaintext.size() - r.position());
    if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t b) { return b != 0; })) {
      throw DecodeError("non-zero padding");
    }
    return true;
  });
  // Wiping before the result is tested clears the plaintext on a parse error as well.
  common::secure_zero(plaintext.data(), plaintext.size());
  if (!parsed) return std::unexpected(parsed.error());
  // The step is recorded only after decryption and parsing have succeeded, so a damaged message
  // does not reach take and use up its key.
  if (pending) {
    *pending = std::move(step);
  } else {
    secret_tree.take(std::move(step));
  }
  return out;
}

}  // namespace tirna::platform::mls
