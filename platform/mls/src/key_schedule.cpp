/*
 * Runs the MLS key schedule, encodes pre-shared key ids and hashes the transcript. The init and
 * commit secrets give the joiner secret, which is mixed with the PSK secret to give the welcome
 * and epoch secrets. Labels then split the epoch secret into the remaining keys, among them the
 * init secret that feeds the next epoch.
 */
#include "tirna/platform/mls/key_schedule.hpp"

#include "tirna/common/try.hpp"

namespace tirna::platform::mls {

Result<SecretBytes> derive_joiner_secret(const CipherSuite& suite, ByteView init_secret, ByteView commit_secret,
                                         ByteView group_context) {
  const SecretBytes prk = extract(suite, init_secret, commit_secret);
  return expand_with_label(suite, prk, "joiner", group_context, CipherSuite::hash_size);
}

// Needs no group context, so a joiner can derive it before it has read one. It has to use the same
// extract and label as derive_epoch_secrets, or the two welcome secrets would differ.
Result<SecretBytes> derive_welcome_secret(const CipherSuite& suite, ByteView joiner_secret, ByteView psk_secret) {
  const SecretBytes member_prk = extract(suite, joiner_secret, psk_secret);
  return derive_secret(suite, member_prk, "welcome");
}

// Starts from the joiner secret, which is what a new member receives. The inputs share the type
// ByteView, so the compiler cannot catch two of them being swapped.
Result<EpochSecrets> derive_epoch_secrets(const CipherSuite& suite, ByteView joiner_secret, ByteView psk_secret,
                                          ByteView group_context) {
  EpochSecrets s;
  s.joiner_secret.assign(joiner_secret.begin(), joiner_secret.end());
  const SecretBytes member_prk = extract(suite, joiner_secret, psk_secret);
  TIRNA_TRY(s.welcome_secret, derive_secret(suite, member_prk, "welcome"));
  TIRNA_TRY(s.epoch_secret, expand_with_label(suite, member_prk, "epoch", group_context, CipherSuite::hash_size));
  // Pairs each field with its label. The labels are part of the protocol: changing one gives this
  // client a different secret from the rest of the group.
  const struct {
    SecretBytes EpochSecrets::*field;
    std::string_view label;
  } derived[] = {
      {&EpochSecrets::sender_data_secret, "sender data"},
      {&EpochSecrets::encryption_secret, "encryption"},
      {&EpochSecrets::exporter_secret, "exporter"},
      {&EpochSecrets::external_secret, "external"},
      {&EpochSecrets::confirmation_key, "confirm"},
      {&EpochSecrets::membership_key, "membership"},
      {&EpochSecrets::resumption_psk, "resumption"},
      {&EpochSecrets::epoch_authenticator, "authentication"},
      {&EpochSecrets::init_secret, "init"},
  };
  for (const auto& d : derived) {
    TIRNA_TRY(s.*d.field, derive_secret(suite, s.epoch_secret, d.label));
  }
  return s;
}

// For members who hold the previous epoch's init secret. It computes the joiner secret and
// continues in the other overload, so both routes end in the same secrets.
Result<EpochSecrets> derive_epoch_secrets(const CipherSuite& suite, ByteView init_secret, ByteView commit_secret,
                                          ByteView psk_secret, ByteView group_context) {
  TIRNA_TRY(auto joiner, derive_joiner_secret(suite, init_secret, commit_secret, group_context));
  return derive_epoch_secrets(suite, joiner, psk_secret, group_context);
}

// The label selects an intermediate secret and the hashed context selects the output, so a context
// of any size enters the second step at a fixed size.
Result<SecretBytes> mls_exporter(const CipherSuite& suite, ByteView exporter_secret, std::string_view label,
                                 ByteView context, std::size_t length) {
  TIRNA_TRY(auto derived, derive_secret(suite, exporter_secret, label));
  return expand_with_label(suite, derived, "exported", hash(suite, context), length);
}

void PreSharedKeyId::write(Writer& w) const {
  w.u8(static_cast<std::uint8_t>(type));
  if (type == PskType::external) {
    w.opaque(psk_id);
  } else {
    w.u8(static_cast<std::uint8_t>(usage));
    w.opaque(psk_group_id);
    w.u64(psk_epoch);
  }
  w.opaque(psk_nonce);
}

// Type and usage are checked before they become enum values: a usage of 0 or 4 throws. The type
// also decides which fields follow, so an unknown one cannot be skipped.
PreSharedKeyId PreSharedKeyId::read(Reader& r) {
  PreSharedKeyId id;
  const std::uint8_t type = r.u8();
  if (type == 1) {
    id.type = PskType::external;
    id.psk_id = r.opaque();
  } else if (type == 2) {
    id.type = PskType::resumption;
    const std::uint8_t usage = r.u8();
    if (usage < 1 || usage > 3) throw DecodeError("unknown resumption PSK usage");
    id.usage = static_cast<ResumptionPskUsage>(usage);
    id.psk_group_id = r.opaque();
    id.psk_epoch = r.u64();
  } else {
    throw DecodeError("unknown PSK type");
  }
  id.psk_nonce = r.opaque();
  return id;
}

// Folds the PSKs in list order, and an empty list returns hash_size zero bytes. With two PSKs the
// result is extract(input1, extract(input0, zeros)), so members must agree on the order.
Result<SecretBytes> derive_psk_secret(const CipherSuite& suite, std::span<const PskWithSecret> psks) {
  SecretBytes psk_secret(CipherSuite::hash_size, 0);
  const Bytes zero(CipherSuite::hash_size, 0);
  // The index and count are written as 16-bit values; a count of 65536 would be encoded as 0.
  if (psks.size() > 0xffff) return common::fail("MLS: too many PSKs");
  for (std::size_t i = 0; i < psks.size(); ++i) {
    const SecretBytes extracted = extract(suite, zero, psks[i].psk);
    Writer label;
    psks[i].id.write(label);
    label.u16(static_cast<std::uint16_t>(i));
    label.u16(static_cast<std::uint16_t>(psks.size()));
    TIRNA_TRY(auto input, expand_with_label(suite, extracted, "derived psk", label.bytes(), CipherSuite::hash_size));
    psk_secret = extract(suite, input, psk_secret);
  }
  return psk_secret;
}

Bytes confirmation_tag(const CipherSuite& suite, ByteView confirmation_key, ByteView confirmed_transcript_hash) {
  return mac(suite, confirmation_key, confirmed_transcript_hash);
}

Bytes confirmed_transcript_hash(const CipherSuite& suite, ByteView interim_before, ByteView confirmed_input) {
  Bytes input(interim_before.begin(), interim_before.end());
  input.insert(input.end(), confirmed_input.begin(), confirmed_input.end());
  return hash(suite, input);
}

// The confirmed hash goes in raw, but the tag carries its length. The result is the interim_before
// of the next confirmed hash, which links the epochs into one chain.
Bytes interim_transcript_hash(const CipherSuite& suite, ByteView confirmed, ByteView confirmation_tag) {
  Writer w;
  w.raw(confirmed);
  w.opaque(confirmation_tag);
  return hash(suite, w.bytes());
}

}  // namespace tirna::platform::mls
