#pragma once
// What a member keeps of one epoch: the current epoch whole, past epochs only as far as needed to
// decrypt and authenticate late application messages (and to offer resumption PSKs).

#include "tirna/platform/mls/framing.hpp"
#include "tirna/platform/mls/key_schedule.hpp"
#include "tirna/platform/mls/ratchet_tree.hpp"
#include "tirna/platform/mls/secret_tree.hpp"
#include "tirna/platform/mls/treekem.hpp"

namespace tirna::platform::mls {

struct EpochState {
  GroupContext context;
  RatchetTree tree;
  EpochSecrets secrets;
  SecretTree secret_tree;
  Bytes confirmation_tag;
  Bytes interim_transcript_hash;

  void write(Writer& w) const;
  static EpochState read(Reader& r, const CipherSuite& suite);
};

struct PastEpoch {
  GroupContext context;
  RatchetTree tree;
  SecretBytes sender_data_secret;
  SecretBytes resumption_psk;
  SecretTree secret_tree;

  void write(Writer& w) const;
  static PastEpoch read(Reader& r, const CipherSuite& suite);
};

struct ResumptionPsk {
  std::uint64_t epoch = 0;
  SecretBytes psk;
};

struct CachedProposalEntry {
  Proposal proposal;
  Sender sender;
};

void write_secret(Writer& w, const SecretBytes& secret);
SecretBytes read_secret(Reader& r);
void write_node_keys(Writer& w, const NodePrivateKeys& keys);
NodePrivateKeys read_node_keys(Reader& r);

}  // namespace tirna::platform::mls
