/*
 * Describes what a member publishes at its leaf of the tree: its keys, its credential and what it
 * supports, all under one signature. The source of a leaf decides which of its fields count and
 * what that signature is bound to, so a leaf signed for one use cannot be passed off as another.
 */
#pragma once
// Credentials, capabilities and leaf nodes (RFC 9420 sections 5.3 and 7.2), with the leaf
// signature over LeafNodeTBS.

#include <cstdint>
#include <optional>
#include <vector>

#include "tirna/platform/mls/cipher_suite.hpp"
#include "tirna/platform/mls/extension.hpp"
#include "tirna/platform/mls/tree_math.hpp"

namespace tirna::platform::mls {

inline constexpr std::uint16_t credential_basic = 0x0001;
inline constexpr std::uint16_t credential_x509 = 0x0002;

struct Credential {
  std::uint16_t type = credential_basic;
  Bytes identity;                   // basic
  std::vector<Bytes> certificates;  // x509

  void write(Writer& w) const;
  static Credential read(Reader& r);
  friend bool operator==(const Credential&, const Credential&) = default;
};

struct Capabilities {
  std::vector<std::uint16_t> versions;
  std::vector<std::uint16_t> cipher_suites;
  std::vector<std::uint16_t> extensions;
  std::vector<std::uint16_t> proposals;
  std::vector<std::uint16_t> credentials;

  void write(Writer& w) const;
  static Capabilities read(Reader& r);
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// Both ends are in seconds since the epoch. With the key package constants, a leaf made at
// 10,000,000 runs from 9,996,400 to 17,257,600, a span of 7,261,200.
struct Lifetime {
  std::uint64_t not_before = 0;
  std::uint64_t not_after = 0;
  friend bool operator==(const Lifetime&, const Lifetime&) = default;
};

enum class LeafNodeSource : std::uint8_t { key_package = 1, update = 2, commit = 3 };

struct LeafNode {
  Bytes encryption_key;
  Bytes signature_key;
  Credential credential;
  Capabilities capabilities;
  // Selects whether lifetime, parent_hash or neither is encoded, though equality compares both
  // regardless.
  LeafNodeSource source = LeafNodeSource::key_package;
  Lifetime lifetime;  // key_package
  Bytes parent_hash;  // commit
  Extensions extensions;
  Bytes signature;

  void write(Writer& w) const;
  static LeafNode read(Reader& r);
  friend bool operator==(const LeafNode&, const LeafNode&) = default;

  // LeafNodeTBS; `group_id` and `leaf_index` are bound for the update and commit sources.
  Bytes to_be_signed(ByteView group_id, LeafIndex leaf_index) const;
  // Call this last, once the other fields are final, since changing a signed field invalidates the
  // signature. An update or commit leaf must be verified with the same group id and leaf index it
  // was signed with.
  Result<void> sign(ByteView signature_private_key, ByteView group_id, LeafIndex leaf_index);
  bool verify(ByteView group_id, LeafIndex leaf_index) const;
};

void write_u16_list(Writer& w, const std::vector<std::uint16_t>& values);
std::vector<std::uint16_t> read_u16_list(Reader& r);

}  // namespace tirna::platform::mls
