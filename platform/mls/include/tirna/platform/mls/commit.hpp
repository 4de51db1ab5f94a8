/*
 * Holds the changes proposed to a group, and the commit that gathers them, as plain values that
 * compare member by member. A Commit lists its proposals, each given whole or as the bytes of a
 * reference, and may carry an UpdatePath with the sender's new leaf and encrypted path secrets.
 * Encoding appends to a Writer; decoding takes fields from a Reader in the same order, and
 * malformed input surfaces as a DecodeError.
 */
#pragma once
// Proposals, commits and update paths (RFC 9420 sections 7.6 and 12).

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "tirna/platform/mls/key_package.hpp"
#include "tirna/platform/mls/key_schedule.hpp"

namespace tirna::platform::mls {

struct UpdatePathNode {
  Bytes encryption_key;
  // Order matters: a receiver finds the ciphertext meant for it by its position in the resolution
  // of the copath node.
  std::vector<HpkeCiphertext> encrypted_path_secret;
  friend bool operator==(const UpdatePathNode&, const UpdatePathNode&) = default;
};

struct UpdatePath {
  LeafNode leaf_node;
  // Runs from the leaf's side up to the root.
  std::vector<UpdatePathNode> nodes;

  void write(Writer& w) const;
  static UpdatePath read(Reader& r);
  friend bool operator==(const UpdatePath&, const UpdatePath&) = default;
};

struct Add {
  KeyPackage key_package;
  friend bool operator==(const Add&, const Add&) = default;
};
struct Update {
  LeafNode leaf_node;
  friend bool operator==(const Update&, const Update&) = default;
};
struct Remove {
  // Leaf 0 is a real leaf, so the default does not mean "unset".
  LeafIndex removed = 0;
  friend bool operator==(const Remove&, const Remove&) = default;
};
struct PreSharedKey {
  PreSharedKeyId psk;
  friend bool operator==(const PreSharedKey&, const PreSharedKey&) = default;
};
struct ReInit {
  Bytes group_id;
  std::uint16_t version = protocol_version_mls10;
  std::uint16_t cipher_suite = 0;
  Extensions extensions;
  friend bool operator==(const ReInit&, const ReInit&) = default;
};
struct ExternalInit {
  Bytes kem_output;
  friend bool operator==(const ExternalInit&, const ExternalInit&) = default;
};
struct GroupContextExtensions {
  Extensions extensions;
  friend bool operator==(const GroupContextExtensions&, const GroupContextExtensions&) = default;
};

// The alternatives in the order of their ProposalType codes 1 to 7.
struct Proposal {
  std::variant<Add, Update, Remove, PreSharedKey, ReInit, ExternalInit, GroupContextExtensions> body;

  // Add at index 0 gives 1 and GroupContextExtensions at index 6 gives 7, so inserting or
  // reordering alternatives changes the encoded codes.
  std::uint16_t type() const { return static_cast<std::uint16_t>(body.index() + 1); }
  void write(Writer& w) const;
  static Proposal read(Reader& r);
  // The bare proposal body without its type, as in the per-type encodings.
  void write_body(Writer& w) const;
  // The body does not say what it is, so the caller must pass the type it learned elsewhere.
  static Proposal read_body(Reader& r, std::uint16_t type);
  friend bool operator==(const Proposal&, const Proposal&) = default;
};

struct ProposalOrRef {
  // Equality compares the alternative first, so a proposal never equals a reference to it.
  std::variant<Proposal, Bytes> value;  // a proposal by value or a ProposalRef
  friend bool operator==(const ProposalOrRef&, const ProposalOrRef&) = default;
};

struct Commit {
  std::vector<ProposalOrRef> proposals;
  // No path differs from a path with empty nodes, which still carries a new leaf.
  std::optional<UpdatePath> path;

  void write(Writer& w) const;
  static Commit read(Reader& r);
  friend bool operator==(const Commit&, const Commit&) = default;
};

// ProposalRef: RefHash("MLS 1.0 Proposal Reference", AuthenticatedContent).
Bytes proposal_ref(const CipherSuite& suite, ByteView authenticated_content);

}  // namespace tirna::platform::mls
