#pragma once
// The secret tree (RFC 9420 section 9): per-leaf handshake and application hash ratchets derived
// from an epoch's encryption secret, with sender-data keys (section 6.3.2).
//
// Secrets are derived on demand and deleted once used: a tree node's secret goes when its children
// are derived, a ratchet's secret when the next one is, and a generation's key when it is handed
// out. Receivers keep the keys of up to `out_of_order_tolerance` skipped generations behind the
// newest one and refuse to ratchet more than `max_forward_distance` generations ahead.
//
// A receiver first takes a step on a copy: the key of a generation and the ratchet as it would
// be once that key is used. Only when the message it opens is accepted does the step replace the
// ratchet, so a message that fails its checks neither moves the ratchet nor drops skipped keys.

#include <cstdint>
#include <map>
#include <utility>

#include "tirna/platform/mls/cipher_suite.hpp"
#include "tirna/platform/mls/codec.hpp"
#include "tirna/platform/mls/tree_math.hpp"

namespace tirna::platform::mls {

enum class RatchetKind : std::uint8_t { handshake, application };

struct KeyAndNonce {
  std::uint32_t generation = 0;
  SecretBytes key;
  SecretBytes nonce;
};

inline constexpr std::uint32_t out_of_order_tolerance = 5;
inline constexpr std::uint32_t max_forward_distance = 1000;

class HashRatchet {
 public:
  HashRatchet() = default;
  HashRatchet(CipherSuite suite, SecretBytes secret) : suite_(suite), secret_(std::move(secret)) {}

  // The key of the next generation, for sending.
  Result<KeyAndNonce> next();
  // The key of `generation`, for receiving, and this ratchet as it is once that key is handed out;
  // each generation is handed out once.
  Result<std::pair<KeyAndNonce, HashRatchet>> step(std::uint32_t generation) const;
  Result<KeyAndNonce> get(std::uint32_t generation);

  // The ratchet's state, for saving a group; the suite is the group's.
  void write(Writer& w) const;
  static HashRatchet read(Reader& r, const CipherSuite& suite);

 private:
  Result<KeyAndNonce> derive_current();
  Result<void> advance();

  CipherSuite suite_{};
  SecretBytes secret_;
  std::uint32_t generation_ = 0;
  std::map<std::uint32_t, KeyAndNonce> skipped_;
};

// A receiving step not yet taken: the key of one generation of a leaf's ratchet and that ratchet
// as it is once the key is used.
struct RatchetStep {
  LeafIndex leaf = 0;
  RatchetKind kind = RatchetKind::application;
  KeyAndNonce key;
  HashRatchet after;
};

class SecretTree {
 public:
  SecretTree() = default;
  SecretTree(CipherSuite suite, ByteView encryption_secret, std::uint32_t n_leaves);

  Result<KeyAndNonce> next(LeafIndex leaf, RatchetKind kind);
  // The step to `generation`; the ratchet itself does not move (the leaf's ratchets are derived from
  // the tree the first time they are asked for, which loses nothing).
  Result<RatchetStep> step(LeafIndex leaf, RatchetKind kind, std::uint32_t generation);
  // Puts a step from `step` in force: the ratchet moves on and the step's key is used up.
  void take(RatchetStep step);
  // A step taken at once.
  Result<KeyAndNonce> get(LeafIndex leaf, RatchetKind kind, std::uint32_t generation);

  void write(Writer& w) const;
  static SecretTree read(Reader& r, const CipherSuite& suite);

 private:
  struct LeafRatchets {
    HashRatchet handshake;
    HashRatchet application;
  };
  Result<HashRatchet*> ratchet(LeafIndex leaf, RatchetKind kind);

  CipherSuite suite_{};
  std::uint32_t n_leaves_ = 0;
  std::map<NodeIndex, SecretBytes> node_secrets_;
  std::map<LeafIndex, LeafRatchets> leaves_;
};

// The key and nonce protecting a PrivateMessage's sender data, from the start of its ciphertext.
Result<SecretBytes> sender_data_key(const CipherSuite& suite, ByteView sender_data_secret, ByteView ciphertext);
Result<SecretBytes> sender_data_nonce(const CipherSuite& suite, ByteView sender_data_secret, ByteView ciphertext);

}  // namespace tirna::platform::mls
