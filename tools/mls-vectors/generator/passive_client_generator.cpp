// mls-passive-client-generator DIR: writes passive-client-welcome.json,
// passive-client-handling-commit.json and passive-client-random.json into DIR, from groups this
// MLS layer runs itself: a passive member joins from a Welcome and every later commit, proposal
// and epoch authenticator is recorded for it to follow.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "tirna/platform/mls/external_sender.hpp"
#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"
#include "tirna/platform/mls/message_protection.hpp"

namespace {

namespace mls = tirna::platform::mls;
using nlohmann::json;
using tirna::common::Bytes;

constexpr std::uint64_t now = 1'800'000'000;
// Members reach back this many epochs for resumption PSKs; the passive one must keep as many.
constexpr std::uint32_t resumption_psks_kept = 8;

template <class T>
T must(tirna::common::Result<T> result, const std::string& what) {
  if (!result) throw std::runtime_error(what + ": " + result.error().text());
  return std::move(*result);
}
void must(tirna::common::Result<void> result, const std::string& what) {
  if (!result) throw std::runtime_error(what + ": " + result.error().text());
}

template <class B>
std::string hex(const B& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

struct Actor {
  explicit Actor(int n) : signer(must(mls::generate_signature_key_pair(), "signer")) {
    const std::string id = "member" + std::to_string(n) + "@node";
    credential.identity.assign(id.begin(), id.end());
  }
  // Valid from 0 to 2^64-1, as other implementations make them by default.
  mls::KeyPackage key_package(const mls::CipherSuite& suite) {
    auto package = must(mls::create_key_package(suite, credential, signer, now, storage), "key package");
    storage.erase_key_package(package.ref(suite));
    package.leaf_node.lifetime = {0, std::numeric_limits<std::uint64_t>::max()};
    must(package.leaf_node.sign(signer.signing_key(), {}, 0), "leaf signature");
    must(package.sign(signer.signing_key()), "key package signature");
    storage.put_key_package(package.ref(suite), package.encode());
    return package;
  }
  mls::SignatureKeyPair signer;
  mls::Credential credential;
  mls::Storage storage;
  std::optional<mls::Group> group;
};

// The group the passive member follows, with every other member driven in step. Every member
// holds the same external PSKs.
class Scenario {
 public:
  Scenario(const mls::CipherSuite& suite, std::uint32_t seed)
      : suite_(suite), random_(seed), external_signer_(must(mls::generate_signature_key_pair(), "external signer")) {
    for (std::uint8_t k = 0; k < 3; ++k) {
      psks_[Bytes{'p', 's', 'k', k}] = tirna::common::SecretBytes(32, static_cast<std::uint8_t>(random_()));
    }
    auto creator = fresh();
    creator->group = must(mls::Group::create(suite, Bytes{'p', 'c'}, own_leaf(*creator), creator->signer), "create");
    creator->group->set_policy(policy());
    actors_.push_back(std::move(creator));
  }

  // Adds `others` fresh members and the passive one in one commit, which the passive one joins by;
  // with `psk`, the commit also injects an external PSK.
  void welcome_passive(int others, bool psk = false) {
    passive_ = fresh();
    auto package = passive_->key_package(suite_);
    const auto bundle_init = *passive_->storage.hpke_private_key(package.init_key);
    const auto bundle_leaf = *passive_->storage.hpke_private_key(package.leaf_node.encryption_key);
    std::vector<mls::KeyPackage> adds;
    std::vector<std::unique_ptr<Actor>> joiners;
    for (int k = 0; k < others; ++k) {
      joiners.push_back(fresh());
      adds.push_back(joiners.back()->key_package(suite_));
    }
    adds.push_back(package);
    if (psk) send_proposal(*actors_[0], {mls::PreSharedKey{external_psk()}});
    auto out = commit_by(*actors_[0], adds, {}, {});
    shared_since_ = actors_[0]->group->epoch();
    for (auto& j : joiners) join(std::move(j), out);
    out_["cipher_suite"] = suite_.id;
    out_["external_psks"] = json::array();
    for (const auto& [id, secret] : psks_) out_["external_psks"].push_back({{"psk_id", hex(id)}, {"psk", hex(secret)}});
    out_["key_package"] = hex(mls::wrap_message(package).encode());
    out_["signature_priv"] = hex(passive_->signer.private_key);
    out_["encryption_priv"] = hex(bundle_leaf);
    out_["init_priv"] = hex(bundle_init);
    out_["welcome"] = hex(out.welcome->encode());
    out_["ratchet_tree"] = hex(out.ratchet_tree);
    out_["initial_epoch_authenticator"] = hex(actors_[0]->group->epoch_authenticator());
    out_["epochs"] = json::array();
  }

  void add_by_value() {
    auto joiner = fresh();
    auto out = commit_by(pick(), {joiner->key_package(suite_)}, {}, {});
    join(std::move(joiner), out);
  }
  void remove_by_value() {
    Actor& committer = pick();
    if (Actor* victim = pick_other(committer)) commit_by(committer, {}, {victim->group->own_leaf()}, {});
  }
  // One member proposes an Add, another a Remove, a third commits both by reference.
  void proposals_by_reference() {
    Actor& proposer = pick();
    auto joiner = fresh();
    std::vector<Bytes> proposals{send_proposal(proposer, {mls::Add{joiner->key_package(suite_)}})};
    Actor& committer = pick();
    if (Actor* victim = pick_other(committer); victim && victim != &proposer) {
      proposals.push_back(send_proposal(proposer, {mls::Remove{victim->group->own_leaf()}}));
    }
    auto out = commit_by(committer, {}, {}, proposals);
    join(std::move(joiner), out);
  }
  // A resumption PSK of a random epoch, or of the oldest one every member still holds, with a
  // GroupContextExtensions proposal.
  void psk_and_extensions(bool oldest = false) {
    Actor& proposer = pick();
    mls::PreSharedKeyId psk;
    psk.type = mls::PskType::resumption;
    psk.psk_group_id = proposer.group->group_id();
    // An epoch every member and the passive one saw, at most `resumption_psks_kept` back.
    const std::uint64_t current = proposer.group->epoch();
    const std::uint64_t reach = std::min<std::uint64_t>(current - shared_since_, resumption_psks_kept);
    psk.psk_epoch = current - (oldest ? reach : random_() % (reach + 1));
    psk.psk_nonce = Bytes(32, static_cast<std::uint8_t>(random_()));
    std::vector<Bytes> proposals{send_proposal(proposer, {mls::PreSharedKey{psk}})};
    const Bytes app{'a', static_cast<std::uint8_t>(random_())};
    proposals.push_back(send_proposal(proposer, {mls::GroupContextExtensions{{{mls::extension_application_id, app}}}}));
    commit_by(pick(), {}, {}, proposals);
    external_sender_installed_ = false;
  }
  // An external PSK proposed by one member and committed by another.
  void external_psk_by_reference() {
    Actor& proposer = pick();
    std::vector<Bytes> proposals{send_proposal(proposer, {mls::PreSharedKey{external_psk()}})};
    commit_by(pick(), {}, {}, proposals);
  }
  // A member adds a device and injects an external PSK in the same commit; the new member joins
  // with the PSK.
  void add_with_psk() {
    Actor& committer = pick();
    auto joiner = fresh();
    std::vector<Bytes> proposals{send_proposal(committer, {mls::PreSharedKey{external_psk()}})};
    auto out = commit_by(committer, {joiner->key_package(suite_)}, {}, proposals);
    join(std::move(joiner), out);
  }
  // Up to three members propose Updates; a member that did not commits them all.
  void updates_from_several() {
    Actor& committer = pick();
    std::vector<Bytes> proposals;
    for (auto& a : actors_) {
      if (a.get() == &committer || proposals.size() == 3) continue;
      auto message = must(a->group->propose_update(), "propose update");
      deliver_proposal(a.get(), message);
      proposals.push_back(message.encode());
    }
    commit_by(committer, {}, {}, proposals);
  }
  // Proposals and commits go out as PublicMessages from now on, or as PrivateMessages again.
  void switch_framing() {
    set_framing(framing_ == mls::HandshakeFraming::ciphertext ? mls::HandshakeFraming::plaintext
                                                              : mls::HandshakeFraming::ciphertext);
  }
  // The group names this scenario's external sender, which then proposes to remove a member or,
  // when there is only one, to add a device; a member commits the proposal.
  void external_sender_proposal() {
    // Members take proposals from outside the group only under plaintext framing.
    set_framing(mls::HandshakeFraming::plaintext);
    if (!external_sender_installed_) {
      const mls::ExternalSender sender{external_signer_.public_key,
                                       mls::Credential{mls::credential_basic, {'d', 's'}, {}}};
      std::vector<Bytes> proposals{send_proposal(
          pick(),
          {mls::GroupContextExtensions{{{mls::extension_external_senders, mls::encode_external_senders({sender})}}}})};
      commit_by(pick(), {}, {}, proposals);
      external_sender_installed_ = true;
    }
    Actor& committer = pick();
    std::unique_ptr<Actor> joiner;
    mls::Proposal proposal;
    if (Actor* victim = pick_other(committer)) {
      proposal = {mls::Remove{victim->group->own_leaf()}};
    } else {
      joiner = fresh();
      proposal = {mls::Add{joiner->key_package(suite_)}};
    }
    std::vector<Bytes> proposals{send_public_proposal({mls::SenderType::external, 0}, proposal, external_signer_)};
    auto out = commit_by(committer, {}, {}, proposals);
    if (joiner) join(std::move(joiner), out);
  }
  // A device proposes to add itself; a member commits that and the device joins by the Welcome.
  void new_member_proposal() {
    set_framing(mls::HandshakeFraming::plaintext);
    auto joiner = fresh();
    const auto package = joiner->key_package(suite_);
    std::vector<Bytes> proposals{
        send_public_proposal({mls::SenderType::new_member_proposal, 0}, {mls::Add{package}}, joiner->signer)};
    auto out = commit_by(pick(), {}, {}, proposals);
    join(std::move(joiner), out);
  }
  // One member proposes to reinitialise the group, another commits it; the group takes no more
  // commits after this.
  void reinit() {
    Actor& proposer = pick();
    mls::ReInit reinit{Bytes{'p', 'c', '2'}, mls::protocol_version_mls10, suite_.id, {}};
    std::vector<Bytes> proposals{send_proposal(proposer, {reinit})};
    commit_by(pick_other(proposer) ? *pick_other(proposer) : proposer, {}, {}, proposals);
  }
  void empty_commit() { commit_by(pick(), {}, {}, {}); }
  // A member proposes an Update of its leaf; another commits it by reference.
  void update_by_reference() {
    Actor& proposer = pick();
    auto message = must(proposer.group->propose_update(), "propose update");
    deliver_proposal(&proposer, message);
    Actor& committer = pick_other(proposer) ? *pick_other(proposer) : proposer;
    commit_by(committer, {}, {}, {message.encode()});
  }
  void external_join() {
    auto joiner = fresh();
    auto info = must(pick().group->group_info(), "group info");
    auto joined =
        must(mls::Group::join_external(info, own_leaf(*joiner), joiner->signer, {}, policy()), "external join");
    deliver(nullptr, joined.commit);
    record({}, joined.commit, joined.group);
    joiner->group = std::move(joined.group);
    shared_since_ = joiner->group->epoch();
    actors_.push_back(std::move(joiner));
  }

  void random_step() {
    switch (random_() % 13) {
      case 7:
        return external_psk_by_reference();
      case 8:
        return add_with_psk();
      case 9:
        return updates_from_several();
      case 10:
        switch_framing();
        return empty_commit();
      case 11:
        return external_sender_proposal();
      case 12:
        return new_member_proposal();
      case 5:
        return update_by_reference();
      case 0:
        return add_by_value();
      case 1:
        return remove_by_value();
      case 2:
        return proposals_by_reference();
      case 3:
        return psk_and_extensions();
      case 4:
        return external_join();
      default:
        return empty_commit();
    }
  }

  const json& result() const { return out_; }

 private:
  mls::LeafNode own_leaf(const Actor& a) const {
    return mls::own_leaf_template(a.credential, a.signer.public_key, now);
  }
  // A device outside the group until it joins.
  std::unique_ptr<Actor> fresh() { return std::make_unique<Actor>(next_id_++); }
  Actor& pick() { return *actors_[random_() % actors_.size()]; }
  Actor* pick_other(const Actor& not_this) {
    if (actors_.size() < 2) return nullptr;
    Actor* other = &not_this == actors_[0].get() ? actors_[1].get() : actors_[0].get();
    for (int tries = 0; tries < 4; ++tries) {
      Actor& candidate = pick();
      if (&candidate != &not_this) other = &candidate;
    }
    return other;
  }

  void set_framing(mls::HandshakeFraming framing) {
    framing_ = framing;
    for (auto& a : actors_) a->group->set_policy(policy());
  }

  mls::PreSharedKeyId external_psk() {
    mls::PreSharedKeyId id;
    id.psk_id = std::next(psks_.begin(), static_cast<long>(random_() % psks_.size()))->first;
    for (int k = 0; k < 32; ++k) id.psk_nonce.push_back(static_cast<std::uint8_t>(random_()));
    return id;
  }

  Bytes send_proposal(Actor& proposer, mls::Proposal proposal) {
    auto message = must(proposer.group->propose(std::move(proposal)), "propose");
    deliver_proposal(&proposer, message);
    return message.encode();
  }
  // A proposal from outside the group, signed by `signer` and sent as a PublicMessage.
  Bytes send_public_proposal(mls::Sender sender, mls::Proposal proposal, const mls::SignatureKeyPair& signer) {
    const mls::Group& group = *actors_[0]->group;
    mls::PublicMessage m;
    m.content.group_id = group.group_id();
    m.content.epoch = group.epoch();
    m.content.sender = sender;
    m.content.content = std::move(proposal);
    // Senders from outside the group sign no group context.
    m.auth.signature =
        must(mls::sign_framed_content(mls::WireFormat::public_message, m.content, {}, signer.private_key),
             "sign external proposal");
    const auto message = mls::wrap_message(std::move(m));
    deliver_proposal(nullptr, message);
    return message.encode();
  }
  void deliver_proposal(const Actor* from, const mls::MlsMessage& message) {
    for (auto& a : actors_) {
      if (a.get() != from) must(a->group->process(message, psks_), "cache proposal");
    }
  }

  mls::CommitOutput commit_by(Actor& committer, const std::vector<mls::KeyPackage>& adds,
                              const std::vector<mls::LeafIndex>& removes, const std::vector<Bytes>& proposals) {
    auto out = must(committer.group->commit(adds, removes, now, psks_), "commit");
    deliver(&committer, out.commit);
    if (passive_) record(proposals, out.commit, *committer.group);
    return out;
  }

  void deliver(const Actor* from, const mls::MlsMessage& commit) {
    std::vector<std::unique_ptr<Actor>> staying;
    for (auto& a : actors_) {
      if (a.get() != from) {
        auto staged = std::get<mls::StagedCommit>(must(a->group->process(commit, psks_), "process commit"));
        const bool removed = staged.removes_self;
        must(a->group->merge(std::move(staged)), "merge");
        if (removed) continue;
      }
      staying.push_back(std::move(a));
    }
    actors_ = std::move(staying);
  }

  void join(std::unique_ptr<Actor> joiner, const mls::CommitOutput& out) {
    const auto& welcome = std::get<mls::Welcome>(out.welcome->body);
    joiner->group = must(mls::Group::join(welcome, out.ratchet_tree, joiner->signer, joiner->storage, psks_, policy()),
                         "join");
    shared_since_ = joiner->group->epoch();
    actors_.push_back(std::move(joiner));
  }

  void record(const std::vector<Bytes>& proposals, const mls::MlsMessage& commit, const mls::Group& member) {
    json epoch;
    epoch["proposals"] = json::array();
    for (const auto& p : proposals) epoch["proposals"].push_back(hex(p));
    epoch["commit"] = hex(commit.encode());
    epoch["epoch_authenticator"] = hex(member.epoch_authenticator());
    out_["epochs"].push_back(std::move(epoch));
  }

  mls::CipherSuite suite_;
  std::mt19937 random_;
  mls::PskStore psks_;
  mls::SignatureKeyPair external_signer_;
  bool external_sender_installed_ = false;
  std::uint64_t shared_since_ = 0;  // the epoch the latest member joined in
  // The members' policy: the framing of the moment, and no maximum lifetime, as other
  // implementations have it.
  mls::GroupPolicy policy() const { return {framing_, resumption_psks_kept, std::nullopt}; }

  mls::HandshakeFraming framing_ = mls::HandshakeFraming::ciphertext;
  int next_id_ = 0;
  std::vector<std::unique_ptr<Actor>> actors_;
  std::unique_ptr<Actor> passive_;
  json out_;
};

using Build = void (*)(Scenario&);

json cases(const std::vector<Build>& builds) {
  json out = json::array();
  std::uint32_t seed = 1;
  for (std::uint16_t id : {mls::suite_aes128gcm, mls::suite_chacha20poly1305}) {
    for (Build build : builds) {
      Scenario s(*mls::CipherSuite::find(id), seed++);
      build(s);
      out.push_back(s.result());
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mls-passive-client-generator DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::map<std::string, json (*)()> files = {
      {"passive-client-welcome.json",
       [] {
         return cases({[](Scenario& s) { s.welcome_passive(0); },
                       [](Scenario& s) {
                         s.add_by_value();
                         s.welcome_passive(3);
                       },
                       [](Scenario& s) {
                         s.add_by_value();
                         s.welcome_passive(1, true);
                       }});
       }},
      {"passive-client-handling-commit.json",
       [] {
         return cases({[](Scenario& s) {
           s.welcome_passive(2);
           s.add_by_value();
           s.remove_by_value();
           s.proposals_by_reference();
           s.psk_and_extensions();
           s.external_join();
           s.update_by_reference();
           s.empty_commit();
           s.external_psk_by_reference();
           s.add_with_psk();
           s.updates_from_several();
           s.switch_framing();
           s.proposals_by_reference();
           s.external_sender_proposal();
           s.new_member_proposal();
           s.psk_and_extensions();
           for (int k = 0; k < 6; ++k) s.empty_commit();
           s.psk_and_extensions(true);
           s.updates_from_several();
           s.external_join();
           s.reinit();
         }});
       }},
      {"passive-client-random.json",
       [] {
         return cases({[](Scenario& s) {
           s.welcome_passive(4);
           for (int step = 0; step < 40; ++step) s.random_step();
         }});
       }},
  };
  try {
    std::filesystem::create_directories(dir);
    for (const auto& [name, make] : files) std::ofstream(dir / name) << make().dump(1) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "mls-passive-client-generator: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
