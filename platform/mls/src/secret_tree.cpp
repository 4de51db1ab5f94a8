/*
 * Derives the key and nonce of each MLS message from one encryption secret. A leaf's two ratchets
 * are made on first use by expanding secrets down the tree, and the node secrets used on the way
 * are dropped. SecretTree::next moves a ratchet on by one generation; step works out a given
 * generation without moving it, and take stores the outcome, so a caller can try a key before
 * committing to it. get does both at once.
 */
#include "tirna/platform/mls/secret_tree.hpp"

#include <algorithm>

#include "tirna/common/try.hpp"

namespace tirna::platform::mls {

Result<KeyAndNonce> HashRatchet::derive_current() {
  TIRNA_TRY(auto key, derive_tree_secret(suite_, secret_, "key", generation_, suite_.key_size()));
  TIRNA_TRY(auto nonce, derive_tree_secret(suite_, secret_, "nonce", generation_, suite_.nonce_size()));
  return KeyAndNonce{generation_, std::move(key), std::move(nonce)};
}

Result<void> HashRatchet::advance() {
  // Stops the counter from wrapping to 0. As next and step advance before they return a newly
  // derived key, the one for generation UINT32_MAX is never handed out.
  if (generation_ == UINT32_MAX) return common::fail("MLS: the hash ratchet is exhausted");
  // The old secret is overwritten, so the keys of passed generations survive only in skipped_. The
  // derivation must use the generation before it is raised.
  TIRNA_TRY(secret_, derive_tree_secret(suite_, secret_, "secret", generation_, CipherSuite::hash_size));
  ++generation_;
  return {};
}

Result<KeyAndNonce> HashRatchet::next() {
  TIRNA_TRY(auto current, derive_current());
  TIRNA_CHECK(advance());
  return current;
}

// Works on a copy, so a failed or discarded step leaves this ratchet as it was. From generation 3,
// and within both limits, step(5) stores keys 3 and 4, returns key 5 and ends at 6. On that result
// step(4) hands out the stored key and erases it, so asking again fails.
Result<std::pair<KeyAndNonce, HashRatchet>> HashRatchet::step(std::uint32_t generation) const {
  HashRatchet after = *this;
  if (generation < generation_) {
    auto found = after.skipped_.find(generation);
    if (found == after.skipped_.end()) return common::fail("MLS: the key of this generation was used or has expired");
    KeyAndNonce key = std::move(found->second);
    after.skipped_.erase(found);
    return std::pair{std::move(key), std::move(after)};
  }
  // Here generation is not below generation_, so the subtraction cannot wrap. The limit caps how
  // many derivations one call can cause.
  if (generation - generation_ > max_forward_distance) {
    return common::fail("MLS: the generation is too far ahead");
  }
  while (after.generation_ < generation) {
    TIRNA_TRY(auto skipped, after.derive_current());
    after.skipped_.emplace(after.generation_, std::move(skipped));
    TIRNA_CHECK(after.advance());
  }
  TIRNA_TRY(auto current, after.derive_current());
  TIRNA_CHECK(after.advance());
  // Keep only the generations within the out-of-order window behind the newest one.
  const std::uint32_t oldest_kept = generation > out_of_order_tolerance ? generation - out_of_order_tolerance : 0;
  // With a tolerance of 5, for example, reaching generation 12 drops the stored keys below 7.
  std::erase_if(after.skipped_, [&](const auto& entry) { return entry.first < oldest_kept; });
  return std::pair{std::move(current), std::move(after)};
}

Result<KeyAndNonce> HashRatchet::get(std::uint32_t generation) {
  TIRNA_TRY(auto stepped, step(generation));
  *this = std::move(stepped.second);
  return std::move(stepped.first);
}

SecretTree::SecretTree(CipherSuite suite, ByteView encryption_secret, std::uint32_t n_leaves)
    : suite_(suite), n_leaves_(n_leaves) {
  node_secrets_.emplace(root(n_leaves), SecretBytes(encryption_secret.begin(), encryption_secret.end()));
}

Result<HashRatchet*> SecretTree::ratchet(LeafIndex leaf, RatchetKind kind) {
  if (leaf >= n_leaves_) return common::fail("MLS: the sender's leaf is outside the tree");
  auto found = leaves_.find(leaf);
  if (found == leaves_.end()) {
    // Find the lowest ancestor whose secret is still held, then derive down to the leaf,
    // dropping each parent's secret once both children have theirs.
    const NodeIndex target = node_of_leaf(leaf);
    std::vector<NodeIndex> path{target};
    for (NodeIndex p : direct_path(target, n_leaves_)) path.push_back(p);
    auto held = std::find_if(path.begin(), path.end(), [&](NodeIndex n) { return node_secrets_.contains(n); });
    if (held == path.end()) return common::fail("MLS: the leaf's secrets were already derived and deleted");
    // Walks back from the held ancestor towards the leaf. On first use of leaf 2 of four, the path
    // is nodes 4, 5, 3: the root 3 is replaced by 1 and 5, then 5 by 4 and 6. Node 4 is consumed
    // below, leaving 1 and 6 for the other leaves. Taking each secret out of the map means it is
    // never held alongside those derived from it.
    for (auto it = held; it != path.begin(); --it) {
      auto secret_entry = node_secrets_.extract(*it);
      TIRNA_TRY(auto l, expand_with_label(suite_, secret_entry.mapped(), "tree", common::as_bytes("left"),
                                          CipherSuite::hash_size));
      TIRNA_TRY(auto r, expand_with_label(suite_, secret_entry.mapped(), "tree", common::as_bytes("right"),
                                          CipherSuite::hash_size));
      node_secrets_.emplace(*left(*it), std::move(l));
      node_secrets_.emplace(*right(*it), std::move(r));
    }
    auto leaf_secret = node_secrets_.extract(target);
    TIRNA_TRY(auto handshake, expand_with_label(suite_, leaf_secret.mapped(), "handshake", {}, CipherSuite::hash_size));
    TIRNA_TRY(auto application,
              expand_with_label(suite_, leaf_secret.mapped(), "application", {}, CipherSuite::hash_size));
    found = leaves_
                .emplace(leaf, LeafRatchets{HashRatchet(suite_, std::move(handshake)),
                                            HashRatchet(suite_, std::move(application))})
                .first;
  }
  return kind == RatchetKind::handshake ? &found->second.handshake : &found->second.application;
}

Result<KeyAndNonce> SecretTree::next(LeafIndex leaf, RatchetKind kind) {
  TIRNA_TRY(HashRatchet * r, ratchet(leaf, kind));
  return r->next();
}

// The first use of a leaf still creates its ratchets in the tree, but the requested key stays
// available until take is called with the result.
Result<RatchetStep> SecretTree::step(LeafIndex leaf, RatchetKind kind, std::uint32_t generation) {
  TIRNA_TRY(HashRatchet * r, ratchet(leaf, kind));
  TIRNA_TRY(auto stepped, r->step(generation));
  return RatchetStep{leaf, kind, std::move(stepped.first), std::move(stepped.second)};
}

// Overwrites the whole ratchet with the state worked out by step. Take one step before making the
// next for the same leaf and kind, or the later take undoes the earlier one.
void SecretTree::take(RatchetStep step) {
  if (auto r = ratchet(step.leaf, step.kind)) **r = std::move(step.after);
}

Result<KeyAndNonce> SecretTree::get(LeafIndex leaf, RatchetKind kind, std::uint32_t generation) {
  TIRNA_TRY(auto stepped, step(leaf, kind, generation));
  KeyAndNonce key = std::move(stepped.key);
  take(std::move(stepped));
  return key;
}

namespace {
ByteView ciphertext_sample(ByteView ciphertext) {
  return ciphertext.first(std::min(ciphertext.size(), CipherSuite::hash_size));
}
}  // namespace

Result<SecretBytes> sender_data_key(const CipherSuite& suite, ByteView sender_data_secret, ByteView ciphertext) {
  return expand_with_label(suite, sender_data_secret, "key", ciphertext_sample(ciphertext), suite.key_size());
}

Result<SecretBytes> sender_data_nonce(const CipherSuite& suite, ByteView sender_data_secret, ByteView ciphertext) {
  return expand_with_label(suite, sender_data_secret, "nonce", ciphertext_sample(ciphertext), suite.nonce_size());
}

namespace {

// Reads a length-prefixed secret straight from the reader's view into SecretBytes, without an
// ordinary Bytes copy in between.
SecretBytes read_secret(Reader& r) {
  const ByteView b = r.raw(r.varint());
  return SecretBytes(b.begin(), b.end());
}

}  // namespace

void HashRatchet::write(Writer& w) const {
  w.opaque(secret_);
  w.u32(generation_);
  w.vector([&](Writer& v) {
    for (const auto& [generation, key] : skipped_) {
      v.u32(generation);
      v.opaque(key.key);
      v.opaque(key.nonce);
    }
  });
}

HashRatchet HashRatchet::read(Reader& r, const CipherSuite& suite) {
  HashRatchet h(suite, read_secret(r));
  h.generation_ = r.u32();
  r.vector().each([&](Reader& v) {
    KeyAndNonce key;
    key.generation = v.u32();
    key.key = read_secret(v);
    key.nonce = read_secret(v);
    const std::uint32_t generation = key.generation;
    h.skipped_.emplace(generation, std::move(key));
  });
  return h;
}

void SecretTree::write(Writer& w) const {
  w.u32(n_leaves_);
  w.vector([&](Writer& v) {
    for (const auto& [node, secret] : node_secrets_) {
      v.u32(node);
      v.opaque(secret);
    }
  });
  w.vector([&](Writer& v) {
    for (const auto& [leaf, ratchets] : leaves_) {
      v.u32(leaf);
      ratchets.handshake.write(v);
      ratchets.application.write(v);
    }
  });
}

// The suite is not part of the encoding, so the caller must pass the one the tree was written
// with. Fields are read in the order write uses, handshake ratchet before application ratchet.
SecretTree SecretTree::read(Reader& r, const CipherSuite& suite) {
  SecretTree t;
  t.suite_ = suite;
  t.n_leaves_ = r.u32();
  r.vector().each([&](Reader& v) {
    const NodeIndex node = v.u32();
    t.node_secrets_.emplace(node, read_secret(v));
  });
  r.vector().each([&](Reader& v) {
    const LeafIndex leaf = v.u32();
    auto handshake = HashRatchet::read(v, suite);
    auto application = HashRatchet::read(v, suite);
    t.leaves_.emplace(leaf, LeafRatchets{std::move(handshake), std::move(application)});
  });
  return t;
}

}  // namespace tirna::platform::mls
