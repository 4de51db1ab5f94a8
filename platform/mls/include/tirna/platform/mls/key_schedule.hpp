#pragma once
// The key schedule (RFC 9420 section 8): joiner and epoch secrets, the secrets derived from each
// epoch, the PSK secret (section 8.4), the exporter (section 8.5) and the transcript hashes and
// confirmation tag (section 8.2).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tirna/platform/mls/cipher_suite.hpp"

namespace tirna::platform::mls {

struct EpochSecrets {
  SecretBytes joiner_secret;
  SecretBytes welcome_secret;
  SecretBytes epoch_secret;
  SecretBytes sender_data_secret;
  SecretBytes encryption_secret;
  SecretBytes exporter_secret;
  SecretBytes external_secret;
  SecretBytes confirmation_key;
  SecretBytes membership_key;
  SecretBytes resumption_psk;
  SecretBytes epoch_authenticator;
  SecretBytes init_secret;  // the next epoch's
};

// joiner_secret from the previous epoch's init secret, the commit secret and the new GroupContext.
Result<SecretBytes> derive_joiner_secret(const CipherSuite& suite, ByteView init_secret, ByteView commit_secret,
                                         ByteView group_context);
// Every epoch secret from the joiner secret (so that joiners from a Welcome take the same path).
Result<EpochSecrets> derive_epoch_secrets(const CipherSuite& suite, ByteView joiner_secret, ByteView psk_secret,
                                          ByteView group_context);
Result<EpochSecrets> derive_epoch_secrets(const CipherSuite& suite, ByteView init_secret, ByteView commit_secret,
                                          ByteView psk_secret, ByteView group_context);
// welcome_secret alone, for joiners that decrypt a Welcome's GroupInfo first.
Result<SecretBytes> derive_welcome_secret(const CipherSuite& suite, ByteView joiner_secret, ByteView psk_secret);

Result<SecretBytes> mls_exporter(const CipherSuite& suite, ByteView exporter_secret, std::string_view label,
                                 ByteView context, std::size_t length);

enum class PskType : std::uint8_t { external = 1, resumption = 2 };
enum class ResumptionPskUsage : std::uint8_t { application = 1, reinit = 2, branch = 3 };

struct PreSharedKeyId {
  PskType type = PskType::external;
  Bytes psk_id;                                                // external
  ResumptionPskUsage usage = ResumptionPskUsage::application;  // resumption
  Bytes psk_group_id;                                          // resumption
  std::uint64_t psk_epoch = 0;                                 // resumption
  Bytes psk_nonce;

  void write(Writer& w) const;
  static PreSharedKeyId read(Reader& r);
  friend bool operator==(const PreSharedKeyId&, const PreSharedKeyId&) = default;
};

struct PskWithSecret {
  PreSharedKeyId id;
  SecretBytes psk;
};

// The chained PSK secret; all zeros without PSKs.
Result<SecretBytes> derive_psk_secret(const CipherSuite& suite, std::span<const PskWithSecret> psks);

Bytes confirmation_tag(const CipherSuite& suite, ByteView confirmation_key, ByteView confirmed_transcript_hash);
// confirmed = Hash(interim_before || ConfirmedTranscriptHashInput).
Bytes confirmed_transcript_hash(const CipherSuite& suite, ByteView interim_before, ByteView confirmed_input);
// interim = Hash(confirmed || InterimTranscriptHashInput), the input being the confirmation tag as MAC<V>.
Bytes interim_transcript_hash(const CipherSuite& suite, ByteView confirmed, ByteView confirmation_tag);

}  // namespace tirna::platform::mls
