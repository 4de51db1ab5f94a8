/*
 * Puts the messages that bring a new member into a group on the wire and reads them back, and
 * signs and verifies the group info. Fields have no tags, so each `read` must take them in exactly
 * the order its `write` puts them.
 */
#include "tirna/platform/mls/welcome.hpp"

#include "tirna/common/try.hpp"

namespace tirna::platform::mls {
namespace {

// Shared by `write` and `to_be_signed`, so the signed bytes are the encoding up to the signature.
// A field added here is both sent and signed.
void write_tbs(Writer& w, const GroupInfo& g) {
  g.group_context.write(w);
  write_extensions(w, g.extensions);
  w.opaque(g.confirmation_tag);
  w.u32(g.signer);
}

// Copies from the reader's view directly into SecretBytes, so that no ordinary Bytes holds the
// secret on the way.
SecretBytes secret_opaque(Reader& r) {
  const ByteView b = r.raw(r.varint());
  return SecretBytes(b.begin(), b.end());
}

}  // namespace

void GroupInfo::write(Writer& w) const {
  write_tbs(w, *this);
  w.opaque(signature);
}

GroupInfo GroupInfo::read(Reader& r) {
  GroupInfo g;
  g.group_context = GroupContext::read(r);
  g.extensions = read_extensions(r);
  g.confirmation_tag = r.opaque();
  g.signer = r.u32();
  g.signature = r.opaque();
  return g;
}

Bytes GroupInfo::to_be_signed() const {
  Writer w;
  write_tbs(w, *this);
  return w.take();
}

Result<void> GroupInfo::sign(ByteView signature_private_key) {
  // Assigns to the member `signature`, which the signed bytes leave out, so signing again works.
  // The other fields must be final by now: changing one later makes `verify` fail.
  TIRNA_TRY(signature, sign_with_label(signature_private_key, "GroupInfoTBS", to_be_signed()));
  return {};
}

bool GroupInfo::verify(ByteView signer_public_key) const {
  return verify_with_label(signer_public_key, "GroupInfoTBS", to_be_signed(), signature);
}

void GroupSecrets::write(Writer& w) const {
  w.opaque(joiner_secret);
  w.optional(path_secret, [](Writer& o, const SecretBytes& s) { o.opaque(s); });
  w.vector([&](Writer& v) {
    for (const auto& p : psks) p.write(v);
  });
}

GroupSecrets GroupSecrets::read(Reader& r) {
  GroupSecrets g;
  g.joiner_secret = secret_opaque(r);
  // `present` consumes the presence octet, so it must be called exactly once, even when no path
  // secret follows.
  if (r.present()) g.path_secret = secret_opaque(r);
  r.vector().each([&](Reader& v) { g.psks.push_back(PreSharedKeyId::read(v)); });
  return g;
}

void Welcome::write(Writer& w) const {
  w.u16(cipher_suite);
  w.vector([&](Writer& v) {
    for (const auto& s : secrets) {
      v.opaque(s.new_member);
      v.opaque(s.encrypted_group_secrets.kem_output);
      v.opaque(s.encrypted_group_secrets.ciphertext);
    }
  });
  w.opaque(encrypted_group_info);
}

Welcome Welcome::read(Reader& r) {
  Welcome w;
  w.cipher_suite = r.u16();
  r.vector().each([&](Reader& v) {
    EncryptedGroupSecrets s;
    s.new_member = v.opaque();
    s.encrypted_group_secrets.kem_output = v.opaque();
    s.encrypted_group_secrets.ciphertext = v.opaque();
    w.secrets.push_back(std::move(s));
  });
  w.encrypted_group_info = r.opaque();
  return w;
}

}  // namespace tirna::platform::mls
