#pragma once
// The secret tree (RFC 9420 section 9): per-leaf handshake and application hash ratchets derived
// from an epoch's encryption secret, with sender-data keys (section 6.3.2).
//
// Secrets are derived on demand and deleted once used: a tree node's secret goes when its children
// are derived, a ratchet's secret when the next one is, and a generation's key when it is handed
// out. Receivers keep the keys of up to `out_of_order_tolerance` skipped generations behind the
// newest one and refuse to ratchet more than `max_forward_distance` generations ahead.

#include <cstdint>
#include <map>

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
  // The key of `generation`, for receiving; each generation is handed out once.
  Result<KeyAndNonce> get(std::uint32_t generation);
  // Takes back a key from `get` whose message did not decrypt, so the genuine one still can.
  void give_back(KeyAndNonce key);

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

class SecretTree {
 public:
  SecretTree() = default;
  SecretTree(CipherSuite suite, ByteView encryption_secret, std::uint32_t n_leaves);

  Result<KeyAndNonce> next(LeafIndex leaf, RatchetKind kind);
  Result<KeyAndNonce> get(LeafIndex leaf, RatchetKind kind, std::uint32_t generation);
  void give_back(LeafIndex leaf, RatchetKind kind, KeyAndNonce key);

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
