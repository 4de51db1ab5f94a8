// passive-client-welcome.json, passive-client-handling-commit.json, passive-client-random.json:
// join from the Welcome with the case's external PSKs, then follow every epoch's commit, in
// either framing, and compare epoch authenticators.

#include "tirna/platform/hpke/primitives.hpp"
#include "tirna/platform/mls/framing.hpp"
#include "tirna/platform/mls/group.hpp"
#include "vector_kinds.hpp"

namespace tirna::mls_vectors {
namespace {

mls::MlsMessage message(const json& value, const std::string& what) {
  return value_of(mls::MlsMessage::decode(hex(value)), what);
}

void expect_public_key(const Bytes& private_key, const Bytes& public_key, const std::string& what) {
  expect(value_of(platform::hpke::x25519_public_key(private_key), what) == public_key, what + " does not match");
}

mls::PskStore external_psks(const json& list) {
  mls::PskStore store;
  for (const auto& psk : list) {
    const Bytes secret = hex(psk.at("psk"));
    store[hex(psk.at("psk_id"))] = common::SecretBytes(secret.begin(), secret.end());
  }
  return store;
}

void passive_client(const json& c) {
  const auto suite = suite_of(c);
  const auto psks = external_psks(c.at("external_psks"));
  auto package_message = message(c.at("key_package"), "key_package");
  const auto* package = std::get_if<mls::KeyPackage>(&package_message.body);
  expect(package != nullptr, "key_package is not a key package");
  auto signer = value_of(mls::signature_key_pair_from_seed(hex(c.at("signature_priv"))), "signature_priv");
  expect(signer.public_key == package->leaf_node.signature_key, "signature_priv does not match");
  const Bytes init_priv = hex(c.at("init_priv"));
  const Bytes encryption_priv = hex(c.at("encryption_priv"));
  expect_public_key(init_priv, package->init_key, "init_priv");
  expect_public_key(encryption_priv, package->leaf_node.encryption_key, "encryption_priv");

  mls::Storage storage;
  storage.put_key_package(package->ref(suite), package->encode());
  storage.put_hpke_private_key(package->init_key, init_priv);
  storage.put_hpke_private_key(package->leaf_node.encryption_key, encryption_priv);
  auto welcome = message(c.at("welcome"), "welcome");
  const auto* body = std::get_if<mls::Welcome>(&welcome.body);
  expect(body != nullptr, "welcome is not a Welcome");
  // A passive client takes handshake messages in either framing and keeps resumption PSKs long
  // enough for any scenario to name them; it follows the vectors' makers, who set no maximum
  // lifetime for key packages.
  const mls::GroupPolicy policy{mls::HandshakeFraming::plaintext, 1000, std::nullopt};
  // A null tree is one that travels inside the Welcome; hex() reads it as empty.
  auto group =
      value_of(mls::Group::join(*body, hex(c.at("ratchet_tree")), std::move(signer), storage, psks, policy), "join");
  expect_bytes(group.epoch_authenticator(), hex(c.at("initial_epoch_authenticator")), "initial epoch authenticator");

  for (const auto& epoch : c.at("epochs")) {
    const std::string at = "epoch " + std::to_string(group.epoch() + 1);
    for (const auto& proposal : epoch.at("proposals")) {
      const auto processed = value_of(group.process(message(proposal, at + " proposal"), psks), at + " proposal");
      expect(std::holds_alternative<mls::CachedProposal>(processed), at + ": a proposal was not taken as one");
    }
    auto processed = value_of(group.process(message(epoch.at("commit"), at + " commit"), psks), at + " commit");
    auto* staged = std::get_if<mls::StagedCommit>(&processed);
    expect(staged != nullptr, at + ": the commit was not taken as one");
    if (auto merged = group.merge(std::move(*staged)); !merged)
      throw CaseFailure(at + " merge: " + merged.error().text());
    expect_bytes(group.epoch_authenticator(), hex(epoch.at("epoch_authenticator")), at + " epoch authenticator");
  }
}

}  // namespace

void register_passive_client_kinds(std::map<std::string, Handler>& table) {
  for (const char* kind :
       {"passive-client-welcome.json", "passive-client-handling-commit.json", "passive-client-random.json"}) {
    table[kind] = passive_client;
  }
}

}  // namespace tirna::mls_vectors
