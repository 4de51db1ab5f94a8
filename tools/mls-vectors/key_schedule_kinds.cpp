// key-schedule.json, psk_secret.json

#include "tirna/platform/mls/group_context.hpp"
#include "tirna/platform/mls/key_schedule.hpp"
#include "vector_kinds.hpp"

namespace tirna::mls_vectors {
namespace {

// Walks the epochs as one chain: each epoch's secrets come from the init secret the epoch before
// left behind, so entries must be taken in file order.
void key_schedule(const json& c) {
  const auto suite = suite_of(c);
  const Bytes group_id = hex(c.at("group_id"));
  common::SecretBytes init_secret;
  {
    // `initial` is only a hex-decoded copy for filling `init_secret`; the braces end its life
    // before the epochs run.
    const Bytes initial = hex(c.at("initial_init_secret"));
    init_secret.assign(initial.begin(), initial.end());
  }
  // Epoch numbers are not read from the case but counted from 0, so the third entry is encoded as
  // epoch 2 in its group context.
  std::uint64_t epoch = 0;
  for (const auto& e : c.at("epochs")) {
    const std::string at = " in epoch " + std::to_string(epoch);
    mls::GroupContext context{.cipher_suite = suite.id,
                              .group_id = group_id,
                              .epoch = epoch,
                              .tree_hash = hex(e.at("tree_hash")),
                              .confirmed_transcript_hash = hex(e.at("confirmed_transcript_hash")),
                              .extensions = {}};
    const Bytes context_bytes = context.encode();
    // Checked before the secrets are derived from it, so a wrong encoding is reported as such and
    // not as a wrong secret.
    expect_bytes(context_bytes, hex(e.at("group_context")), "group context" + at);
    const auto s = value_of(mls::derive_epoch_secrets(suite, init_secret, hex(e.at("commit_secret")),
                                                      hex(e.at("psk_secret")), context_bytes),
                            "key schedule" + at);
    const struct {
      // Refers into `s`, which has to outlive the table.
      const common::SecretBytes& actual;
      // Serves as both the JSON key of the expected value and the label in a failure.
      const char* name;
    } outputs[] = {
        {s.joiner_secret, "joiner_secret"},
        {s.welcome_secret, "welcome_secret"},
        {s.init_secret, "init_secret"},
        {s.sender_data_secret, "sender_data_secret"},
        {s.encryption_secret, "encryption_secret"},
        {s.exporter_secret, "exporter_secret"},
        {s.epoch_authenticator, "epoch_authenticator"},
        {s.external_secret, "external_secret"},
        {s.confirmation_key, "confirmation_key"},
        {s.membership_key, "membership_key"},
        {s.resumption_psk, "resumption_psk"},
    };
    for (const auto& o : outputs) expect_bytes(o.actual, hex(e.at(o.name)), o.name + at);
    const auto external = value_of(platform::hpke::derive_key_pair(s.external_secret), "external key pair" + at);
    expect_bytes(external.public_key, hex(e.at("external_pub")), "external_pub" + at);
    const auto& x = e.at("exporter");
    expect_bytes(value_of(mls::mls_exporter(suite, s.exporter_secret, x.at("label").get<std::string>(),
                                            hex(x.at("context")), x.at("length").get<std::size_t>()),
                          "exporter" + at),
                 hex(x.at("secret")), "exported secret" + at);
    // Feeds the next epoch; `initial_init_secret` is used for epoch 0 alone.
    init_secret = s.init_secret;
    ++epoch;
  }
}

// Keeps the PSKs in the case's order, because RFC 9420 mixes each one's index and the total count
// into the result.
void psk_secret(const json& c) {
  const auto suite = suite_of(c);
  std::vector<mls::PskWithSecret> psks;
  for (const auto& p : c.at("psks")) {
    const Bytes psk = hex(p.at("psk"));
    mls::PreSharedKeyId id;
    id.psk_id = hex(p.at("psk_id"));
    id.psk_nonce = hex(p.at("psk_nonce"));
    psks.push_back({std::move(id), common::SecretBytes(psk.begin(), psk.end())});
  }
  expect_bytes(value_of(mls::derive_psk_secret(suite, psks), "psk_secret"), hex(c.at("psk_secret")), "psk_secret");
}

}  // namespace

// Keys must equal the published file names exactly, hyphen or underscore included, since main
// looks handlers up by file name.
void register_key_schedule_kinds(std::map<std::string, Handler>& table) {
  table["key-schedule.json"] = key_schedule;
  table["psk_secret.json"] = psk_secret;
}

}  // namespace tirna::mls_vectors
