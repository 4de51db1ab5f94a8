/*
 * Writes and reads the stored state of the current epoch and the smaller record kept of a past
 * one. Fields carry no names, so each read must follow the order of its write. The cipher suite is
 * handed in by the caller, as the secret tree needs it when read back.
 */
#include "tirna/platform/mls/epoch_state.hpp"

namespace tirna::platform::mls {
namespace {

// Every epoch secret in a fixed order; `S` is EpochSecrets or const EpochSecrets.
template <class S, class F>
void each_secret(S& s, F&& f) {
  // Writing and reading both walk this list, so its order is the stored format. Moving or
  // inserting a secret makes state stored earlier read back wrongly.
  for (auto* secret : {&s.joiner_secret, &s.welcome_secret, &s.epoch_secret, &s.sender_data_secret,
                       &s.encryption_secret, &s.exporter_secret, &s.external_secret, &s.confirmation_key,
                       &s.membership_key, &s.resumption_psk, &s.epoch_authenticator, &s.init_secret}) {
    f(*secret);
  }
}

}  // namespace

void write_secret(Writer& w, const SecretBytes& secret) { w.opaque(secret); }

SecretBytes read_secret(Reader& r) {
  // The bytes go from the input straight into SecretBytes, with no ordinary buffer in between.
  const ByteView b = r.raw(r.varint());
  return SecretBytes(b.begin(), b.end());
}

void write_node_keys(Writer& w, const NodePrivateKeys& keys) {
  w.vector([&](Writer& v) {
    for (const auto& [node, key] : keys) {
      v.u32(node);
      write_secret(v, key);
    }
  });
}

NodePrivateKeys read_node_keys(Reader& r) {
  NodePrivateKeys keys;
  r.vector().each([&](Reader& v) {
    const NodeIndex node = v.u32();
    keys.emplace(node, read_secret(v));
  });
  return keys;
}

void EpochState::write(Writer& w) const {
  context.write(w);
  tree.write(w);
  each_secret(secrets, [&](const SecretBytes& s) { write_secret(w, s); });
  secret_tree.write(w);
  w.opaque(confirmation_tag);
  w.opaque(interim_transcript_hash);
}

EpochState EpochState::read(Reader& r, const CipherSuite& suite) {
  EpochState e;
  e.context = GroupContext::read(r);
  e.tree = RatchetTree::read(r);
  each_secret(e.secrets, [&](SecretBytes& s) { s = read_secret(r); });
  e.secret_tree = SecretTree::read(r, suite);
  e.confirmation_tag = r.opaque();
  e.interim_transcript_hash = r.opaque();
  return e;
}

// Of the twelve epoch secrets only two are kept, along with the secret tree, context and ratchet
// tree.
void PastEpoch::write(Writer& w) const {
  context.write(w);
  tree.write(w);
  write_secret(w, sender_data_secret);
  write_secret(w, resumption_psk);
  secret_tree.write(w);
}

PastEpoch PastEpoch::read(Reader& r, const CipherSuite& suite) {
  PastEpoch p;
  p.context = GroupContext::read(r);
  p.tree = RatchetTree::read(r);
  p.sender_data_secret = read_secret(r);
  p.resumption_psk = read_secret(r);
  p.secret_tree = SecretTree::read(r, suite);
  return p;
}

}  // namespace tirna::platform::mls
