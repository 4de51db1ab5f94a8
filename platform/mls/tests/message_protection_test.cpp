/*
 * Protects and opens both forms of group message: encrypted private ones keyed from a secret tree,
 * and signed public ones with a membership tag. A group fixture signs the content, a protect call
 * wraps it, and the matching unprotect call recovers it; the content signature is checked
 * separately by verify_framed_content. Private messages use up a key generation, so sender and
 * receiver each keep their own tree grown from the same secret.
 */
#include "tirna/platform/mls/message_protection.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "tirna/platform/hpke/primitives.hpp"

namespace tirna::platform::mls {
namespace {

using testing::test_suite;

const Bytes encryption_secret(32, 1);
const Bytes sender_data_secret(32, 2);
const Bytes membership_key(32, 3);

// One signer and a group context at epoch 7, shared by the messages of a test.
struct Group {
  SignatureKeyPair signer = *generate_signature_key_pair();
  GroupContext context{.cipher_suite = test_suite().id,
                       .group_id = Bytes{1, 2, 3},
                       .epoch = 7,
                       .tree_hash = Bytes(32, 4),
                       .confirmed_transcript_hash = Bytes(32, 5),
                       .extensions = {}};

  // Signs as the member at leaf 1. The signature covers the wire format and the group context, so
  // content made for one format cannot be passed off as the other, and any later edit needs a new
  // signature.
  AuthenticatedContent content(WireFormat wire, decltype(FramedContent::content) body) const {
    AuthenticatedContent a;
    a.wire_format = wire;
    a.content.group_id = context.group_id;
    a.content.epoch = context.epoch;
    a.content.sender = {SenderType::member, 1};
    a.content.authenticated_data = Bytes{9};
    a.content.content = std::move(body);
    a.auth.signature = *sign_framed_content(wire, a.content, context, signer.private_key);
    return a;
  }
};

TEST(PrivateMessage, RoundTripsWithPaddingAndRefusesReplayAndTampering) {
  Group g;
  // Separate trees, as sealing and opening each advance a ratchet. Two leaves are enough to hold
  // the sender at index 1.
  SecretTree sender(test_suite(), encryption_secret, 2);
  SecretTree receiver(test_suite(), encryption_secret, 2);
  const Bytes text(1024, 0x61);
  const auto sent = g.content(WireFormat::private_message, text);
  auto sealed = protect_private(test_suite(), sent, sender, sender_data_secret, 100);
  ASSERT_TRUE(sealed) << sealed.error().text();

  // Garbled copies fail without using up the generation the genuine message needs.
  auto tampered = *sealed;
  // The sender data keys are derived from the start of the ciphertext, so this flip already spoils
  // the sender data, before any content key is looked up.
  tampered.ciphertext[3] ^= 1;
  auto other_data = *sealed;
  // The authenticated data is bound to the content but not to the sender data. This copy therefore
  // gets as far as the content key, which must remain available after the failure.
  other_data.authenticated_data = Bytes{8};
  EXPECT_FALSE(unprotect_private(test_suite(), tampered, receiver, sender_data_secret));
  EXPECT_FALSE(unprotect_private(test_suite(), other_data, receiver, sender_data_secret));

  auto opened = unprotect_private(test_suite(), *sealed, receiver, sender_data_secret);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(*opened, sent);
  EXPECT_TRUE(verify_framed_content(*opened, g.context, g.signer.public_key));
  EXPECT_FALSE(unprotect_private(test_suite(), *sealed, receiver, sender_data_secret)) << "replayed generation";
}

// Builds a PrivateMessage around an arbitrary plaintext with the real keys, to reach the checks
// that run after decryption.
PrivateMessage seal_raw(const Group& g, SecretTree& tree, const Bytes& plaintext) {
  // Its steps must mirror the private message format exactly, since a mismatch would fail
  // decryption and hide the check being tested.
  PrivateMessage m{g.context.group_id, g.context.epoch, ContentType::application, {}, {}, {}};
  auto key = *tree.next(1, RatchetKind::application);
  Writer aad;
  aad.opaque(m.group_id);
  aad.u64(m.epoch);
  // Content type 1, application, as in the message header above.
  aad.u8(1);
  aad.opaque(m.authenticated_data);
  m.ciphertext = *hpke::aead_seal(test_suite().aead, key.key, key.nonce, aad.bytes(), plaintext);
  // Sealed last because its key and nonce are derived from the finished ciphertext.
  Writer sender_data;
  sender_data.u32(1);
  sender_data.u32(key.generation);
  // The reuse guard is XORed into the content nonce; being zero it changes nothing, which is why
  // the ratchet's nonce could be used directly above.
  sender_data.raw(Bytes(4, 0));
  Writer sd_aad;
  sd_aad.opaque(m.group_id);
  sd_aad.u64(m.epoch);
  sd_aad.u8(1);
  m.encrypted_sender_data = *hpke::aead_seal(test_suite().aead, *sender_data_key(test_suite(), sender_data_secret, m.ciphertext),
                                             *sender_data_nonce(test_suite(), sender_data_secret, m.ciphertext),
                                             sd_aad.bytes(), sender_data.bytes());
  return m;
}

TEST(PrivateMessage, RefusesNonZeroPadding) {
  Group g;
  // application_data "hi", signature of 64 bytes, then padding.
  Bytes plaintext{0x02, 'h', 'i', 0x40, 0x40};
  // The two bytes 0x40 0x40 are the length 64 in the two-byte form, as one byte reaches no further
  // than 63. With the signature the plaintext is 5 + 64 = 69 bytes, and 77 once padded.
  plaintext.resize(plaintext.size() + 64, 0x11);
  const Bytes zero_padded = [&] {
    Bytes p = plaintext;
    p.resize(p.size() + 8, 0);
    return p;
  }();
  Bytes bad_padding = zero_padded;
  // Padding must be zero to its last byte, so a single set bit at the very end has to be found.
  bad_padding.back() = 1;

  SecretTree sender(test_suite(), encryption_secret, 2);
  SecretTree receiver(test_suite(), encryption_secret, 2);
  auto good = unprotect_private(test_suite(), seal_raw(g, sender, zero_padded), receiver, sender_data_secret);
  // The signature is mere filler, yet opening succeeds: unprotect_private does not verify it, so
  // callers must do so themselves.
  ASSERT_TRUE(good) << good.error().text();
  EXPECT_EQ(std::get<Bytes>(good->content.content), (Bytes{'h', 'i'}));
  EXPECT_FALSE(unprotect_private(test_suite(), seal_raw(g, sender, bad_padding), receiver, sender_data_secret));
}

TEST(PublicMessage, MembershipTagIsCheckedAndApplicationDataRefused) {
  Group g;
  const auto content = g.content(WireFormat::public_message, Proposal{Remove{0}});
  auto message = protect_public(test_suite(), content, g.context, membership_key);
  ASSERT_TRUE(message);
  ASSERT_TRUE(message->membership_tag);
  EXPECT_TRUE(unprotect_public(test_suite(), *message, g.context, membership_key));

  EXPECT_FALSE(unprotect_public(test_suite(), *message, g.context, Bytes(32, 9))) << "other membership key";
  // The message states epoch 7 while this context is at 8.
  auto other_context = g.context;
  other_context.epoch += 1;
  EXPECT_FALSE(unprotect_public(test_suite(), *message, other_context, membership_key)) << "other epoch";
  auto no_tag = *message;
  no_tag.membership_tag.reset();
  EXPECT_FALSE(unprotect_public(test_suite(), no_tag, g.context, membership_key));

  // Application data may travel only as a private message, so protection itself refuses it.
  EXPECT_FALSE(protect_public(test_suite(), g.content(WireFormat::public_message, Bytes{1}), g.context, membership_key));
  // A new member's commit carries no membership tag but signs over the group context.
  auto joiner = g.content(WireFormat::public_message, Commit{});
  joiner.content.sender = {SenderType::new_member_commit, 0};
  // The sender is part of what is signed, so the signature made for member 1 no longer fits.
  joiner.auth.signature =
      *sign_framed_content(WireFormat::public_message, joiner.content, g.context, g.signer.private_key);
  // A commit is encoded with a confirmation tag, so one must be present before the message is
  // written.
  joiner.auth.confirmation_tag = Bytes(32, 0);
  auto external = protect_public(test_suite(), joiner, g.context, membership_key);
  ASSERT_TRUE(external);
  EXPECT_FALSE(external->membership_tag);
  auto decoded = decode(MlsMessage{protocol_version_mls10, *external}.encode(), MlsMessage::read);
  ASSERT_TRUE(decoded);
  // No membership key is needed, because a joiner cannot yet know it and its message has no tag.
  // Its signature, checked next, is what ties it to this group and epoch.
  auto opened = unprotect_public(test_suite(), std::get<PublicMessage>(decoded->body), g.context, {});
  ASSERT_TRUE(opened);
  EXPECT_TRUE(verify_framed_content(*opened, g.context, g.signer.public_key));
  EXPECT_FALSE(verify_framed_content(*opened, other_context, g.signer.public_key));
}

}  // namespace
}  // namespace tirna::platform::mls
