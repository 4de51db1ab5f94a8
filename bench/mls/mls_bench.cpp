// PrivateMessage protection of a 1 KiB application message, and UpdatePath creation and
// application in groups of 10, 100 and 1000 leaves. Each timed call is checked to succeed.

#include <benchmark/benchmark.h>

#include <vector>

#include "tirna/platform/mls/message_protection.hpp"
#include "tirna/platform/mls/treekem.hpp"

namespace mls = tirna::platform::mls;
using tirna::common::Bytes;

namespace {

const mls::CipherSuite suite = *mls::CipherSuite::find(mls::suite_chacha20poly1305);
// Both ends build their secret trees from this one value, so the receiver derives the keys that
// the sender sealed with.
const Bytes encryption_secret(32, 1);
const Bytes sender_data_secret(32, 2);

mls::AuthenticatedContent application_message(const mls::SignatureKeyPair& signer) {
  mls::AuthenticatedContent a;
  a.wire_format = mls::WireFormat::private_message;
  a.content.group_id = Bytes(16, 7);
  a.content.epoch = 1;
  a.content.sender = {mls::SenderType::member, 0};
  a.content.content = Bytes(1024, 0x61);
  // The signature covers the wire format and the content, so both must be complete before this
  // call.
  a.auth.signature = *mls::sign_framed_content(a.wire_format, a.content, {}, signer.private_key);
  return a;
}

// Stops the benchmark with an error when a timed call failed.
template <class T>
bool succeeded(benchmark::State& state, const tirna::common::Result<T>& result) {
  if (result) return true;
  state.SkipWithError(result.error().text().c_str());
  return false;
}

void BM_PrivateMessageSeal(benchmark::State& state) {
  const auto content = application_message(*mls::generate_signature_key_pair());
  // One tree serves the whole run: MLS moves the sender's ratchet on with each message, so every
  // iteration seals under a new key.
  mls::SecretTree tree(suite, encryption_secret, 2);
  for (auto _ : state) {
    if (!succeeded(state, mls::protect_private(suite, content, tree, sender_data_secret))) break;
  }
}
BENCHMARK(BM_PrivateMessageSeal);

void BM_PrivateMessageOpen(benchmark::State& state) {
  const auto content = application_message(*mls::generate_signature_key_pair());
  mls::SecretTree sender(suite, encryption_secret, 2);
  mls::SecretTree receiver(suite, encryption_secret, 2);
  for (auto _ : state) {
    state.PauseTiming();
    // MLS message keys are used once, so each iteration opens a fresh message. Sealing it is not
    // timed, and the two trees advance in step because every message sealed is also opened.
    const auto message = *mls::protect_private(suite, content, sender, sender_data_secret);
    state.ResumeTiming();
    if (!succeeded(state, mls::unprotect_private(suite, message, receiver, sender_data_secret))) break;
  }
}
BENCHMARK(BM_PrivateMessageOpen);

struct Group {
  mls::RatchetTree tree;
  std::vector<mls::NodePrivateKeys> keys;
  // One signing key serves all leaves; only the encryption keys differ between members.
  mls::SignatureKeyPair signer = *mls::generate_signature_key_pair();
  mls::GroupContext context = [] {
    mls::GroupContext c;
    c.cipher_suite = suite.id;
    c.group_id = Bytes(16, 7);
    return c;
  }();
};

// `leaves` members, after one commit from the last member so that parent nodes are filled.
Group make_group(std::uint32_t leaves) {
  Group g;
  for (std::uint32_t i = 0; i < leaves; ++i) {
    auto keys = *tirna::platform::hpke::generate_key_pair();
    mls::LeafNode leaf;
    leaf.encryption_key = keys.public_key;
    leaf.signature_key = g.signer.public_key;
    // The identity is the low byte of the index: leaf 300 gets 44, so identities repeat in the
    // largest group.
    leaf.credential.identity = Bytes{static_cast<std::uint8_t>(i)};
    // The first leaf creates the tree and takes index 0; later ones are added to it.
    const auto index = i == 0 ? (g.tree = mls::RatchetTree(leaf), 0u) : g.tree.add_leaf(leaf);
    g.keys.push_back({{mls::node_of_leaf(index), std::move(keys.private_key)}});
  }
  const mls::LeafIndex last = leaves - 1;
  auto created = *mls::create_update_path(suite, g.tree, last, *g.tree.leaf(last), g.signer.signing_key(), g.context);
  // The commit gives the last member a new leaf key and keys for its path, so its old private keys
  // no longer fit the tree.
  g.keys[last] = std::move(created.private_keys);
  return g;
}

void BM_UpdatePathCreate(benchmark::State& state) {
  const auto g = make_group(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // Creating a path writes the new keys into the tree, so each iteration starts from an untimed
    // copy of the same state.
    auto tree = g.tree;
    state.ResumeTiming();
    // With 10 leaves, the path of leaf 0 is sealed to leaf 1, leaves 2 and 3, leaves 4 to 7, and
    // the filled node above 8 and 9: eight seals.
    if (!succeeded(state, mls::create_update_path(suite, tree, 0, *g.tree.leaf(0), g.signer.signing_key(), g.context))) {
      break;
    }
  }
}
BENCHMARK(BM_UpdatePathCreate)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_UpdatePathApply(benchmark::State& state) {
  const auto g = make_group(static_cast<std::uint32_t>(state.range(0)));
  auto tree = g.tree;
  // The path is created on a separate copy, so g.tree stays as it was before the commit, which is
  // the state a receiver applies it to. The group context must be the same on both sides, or the
  // sealed secrets do not open.
  const auto created = *mls::create_update_path(suite, tree, 0, *g.tree.leaf(0), g.signer.signing_key(), g.context);
  // The last member committed last, so it holds the key of the node its part of the path is sealed to.
  const mls::LeafIndex receiver = static_cast<mls::LeafIndex>(state.range(0) - 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = g.tree;
    state.ResumeTiming();
    if (!succeeded(state, mls::apply_update_path(suite, copy, 0, created.path, g.context, receiver, g.keys[receiver]))) {
      break;
    }
  }
}
BENCHMARK(BM_UpdatePathApply)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
