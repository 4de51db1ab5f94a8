// crypto-basics.json, deserialization.json, secret-tree.json

#include "tirna/platform/mls/codec.hpp"
#include "tirna/platform/mls/secret_tree.hpp"
#include "vector_kinds.hpp"

namespace tirna::mls_vectors {
namespace {

std::string text_of(const json& j) { return j.get<std::string>(); }

// Checks the labelled primitives one by one against the vector's answers. Derivations have one
// right output and are compared byte for byte; signing and encryption are also run afresh and
// judged by verifying or decrypting the result.
void crypto_basics(const json& c) {
  const auto suite = suite_of(c);
  const auto& rh = c.at("ref_hash");
  expect_bytes(mls::ref_hash(suite, text_of(rh.at("label")), hex(rh.at("value"))), hex(rh.at("out")), "ref_hash");

  const auto& ewl = c.at("expand_with_label");
  expect_bytes(value_of(mls::expand_with_label(suite, hex(ewl.at("secret")), text_of(ewl.at("label")),
                                               hex(ewl.at("context")), ewl.at("length").get<std::size_t>()),
                        "expand_with_label"),
               hex(ewl.at("out")), "expand_with_label");

  // Takes no length, unlike the expansion above: the output is as long as the suite's hash.
  const auto& ds = c.at("derive_secret");
  expect_bytes(value_of(mls::derive_secret(suite, hex(ds.at("secret")), text_of(ds.at("label"))), "derive_secret"),
               hex(ds.at("out")), "derive_secret");

  // The generation number takes the place of the context, so the same secret and label give a
  // different output for each generation.
  const auto& dts = c.at("derive_tree_secret");
  expect_bytes(
      value_of(mls::derive_tree_secret(suite, hex(dts.at("secret")), text_of(dts.at("label")),
                                       dts.at("generation").get<std::uint32_t>(), dts.at("length").get<std::size_t>()),
               "derive_tree_secret"),
      hex(dts.at("out")), "derive_tree_secret");

  const auto& swl = c.at("sign_with_label");
  const std::string sign_label = text_of(swl.at("label"));
  // The given signature tests the verifier on its own first, so that it can then judge a signature
  // made here. Checking only our own would miss a mistake shared by signing and verifying.
  expect(mls::verify_with_label(hex(swl.at("pub")), sign_label, hex(swl.at("content")), hex(swl.at("signature"))),
         "the given signature does not verify");
  const Bytes signature =
      value_of(mls::sign_with_label(hex(swl.at("priv")), sign_label, hex(swl.at("content"))), "sign_with_label");
  expect(mls::verify_with_label(hex(swl.at("pub")), sign_label, hex(swl.at("content")), signature),
         "a fresh signature does not verify");

  const auto& ewl2 = c.at("encrypt_with_label");
  const std::string enc_label = text_of(ewl2.at("label"));
  // Decrypting the vector's ciphertext shows that we read what another implementation wrote, which
  // a round trip alone cannot show.
  const mls::HpkeCiphertext given{hex(ewl2.at("kem_output")), hex(ewl2.at("ciphertext"))};
  expect_bytes(value_of(mls::decrypt_with_label(suite, hex(ewl2.at("priv")), enc_label, hex(ewl2.at("context")), given),
                        "decrypt_with_label"),
               hex(ewl2.at("plaintext")), "decrypted plaintext");
  // HPKE draws a new ephemeral key for each encryption, so this ciphertext differs from the given
  // one and cannot be compared with it. Only the plaintext that comes back can.
  const auto fresh = value_of(mls::encrypt_with_label(suite, hex(ewl2.at("pub")), enc_label, hex(ewl2.at("context")),
                                                      hex(ewl2.at("plaintext"))),
                              "encrypt_with_label");
  expect_bytes(value_of(mls::decrypt_with_label(suite, hex(ewl2.at("priv")), enc_label, hex(ewl2.at("context")), fresh),
                        "decrypt_with_label of a fresh ciphertext"),
               hex(ewl2.at("plaintext")), "fresh round trip");
}

// Reads a variable-length size header and writes it again. In this encoding 63 fits one byte, 3F,
// while 64 takes two, 40 40.
void deserialization(const json& c) {
  const Bytes header = hex(c.at("vlbytes_header"));
  const auto length = value_of(mls::decode(header, [](mls::Reader& r) { return r.varint(); }), "length header");
  expect(length == c.at("length").get<std::uint64_t>(), "decoded length differs");
  mls::Writer w;
  w.varint(length);
  // Comparing whole headers also catches a writer that picks a longer form than needed, or a
  // reader that leaves bytes of the header unread.
  expect(w.bytes() == header, "re-encoded header differs");
}

// Checks the sender data key and nonce, both derived from the same secret and ciphertext, then the
// message keys of every listed leaf and generation.
void secret_tree(const json& c) {
  const auto suite = suite_of(c);
  const auto& sd = c.at("sender_data");
  expect_bytes(value_of(mls::sender_data_key(suite, hex(sd.at("sender_data_secret")), hex(sd.at("ciphertext"))),
                        "sender_data_key"),
               hex(sd.at("key")), "sender data key");
  expect_bytes(value_of(mls::sender_data_nonce(suite, hex(sd.at("sender_data_secret")), hex(sd.at("ciphertext"))),
                        "sender_data_nonce"),
               hex(sd.at("nonce")), "sender data nonce");

  const auto& leaves = c.at("leaves");
  // The leaf count shapes the tree and with it the path of secrets from the root to each leaf, so
  // it must be the number of leaves in the vector. One tree answers all requests of the case, in
  // the order listed, so later answers also depend on it staying correct after earlier ones.
  mls::SecretTree tree(suite, hex(c.at("encryption_secret")), static_cast<std::uint32_t>(leaves.size()));
  for (std::uint32_t leaf = 0; leaf < leaves.size(); ++leaf) {
    for (const auto& entry : leaves[leaf]) {
      const auto generation = entry.at("generation").get<std::uint32_t>();
      const std::string at = " of leaf " + std::to_string(leaf) + " generation " + std::to_string(generation);
      // Each leaf has separate handshake and application ratchets, so the same generation must
      // give a different key and nonce in each.
      const auto hs = value_of(tree.get(leaf, mls::RatchetKind::handshake, generation), "handshake" + at);
      const auto app = value_of(tree.get(leaf, mls::RatchetKind::application, generation), "application" + at);
      expect_bytes(hs.key, hex(entry.at("handshake_key")), "handshake key" + at);
      expect_bytes(hs.nonce, hex(entry.at("handshake_nonce")), "handshake nonce" + at);
      expect_bytes(app.key, hex(entry.at("application_key")), "application key" + at);
      expect_bytes(app.nonce, hex(entry.at("application_nonce")), "application nonce" + at);
    }
  }
}

}  // namespace

// The keys are the vector files' names and must match them exactly. A name already in the table
// has its handler replaced without notice.
void register_crypto_kinds(std::map<std::string, Handler>& table) {
  table["crypto-basics.json"] = crypto_basics;
  table["deserialization.json"] = deserialization;
  table["secret-tree.json"] = secret_tree;
}

}  // namespace tirna::mls_vectors
