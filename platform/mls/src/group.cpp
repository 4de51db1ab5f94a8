/*
 * Founds a group at epoch 0, signs and protects what this member sends, and moves the group from
 * one epoch to the next. Outgoing content is signed against the current group context, then
 * protected as a public or private message with the current epoch's secrets. A staged commit that
 * passes the checks in merge goes to enter, which files the old epoch under past_ and replaces
 * state_ and own_keys_ together. The shared standing_ gates the calls: after a ReInit nothing more
 * is sent, while merging and exporting secrets stop only on removal.
 */
#include "tirna/platform/mls/group.hpp"

#include "commit_engine.hpp"
#include "tirna/common/try.hpp"
#include "tirna/platform/mls/message_protection.hpp"

namespace tirna::platform::mls {

Result<Group> Group::create(const CipherSuite& suite, ByteView group_id, LeafNode leaf, SignatureKeyPair signer) {
  TIRNA_TRY(auto leaf_keys, hpke::generate_key_pair());
  // The fresh key goes in before the leaf is signed, because the signature covers it.
  leaf.encryption_key = leaf_keys.public_key;
  leaf.source = LeafNodeSource::key_package;
  TIRNA_CHECK(leaf.sign(signer.signing_key(), {}, 0));

  Group g;
  g.suite_ = suite;
  g.signer_ = std::move(signer);
  g.state_.tree = RatchetTree(std::move(leaf));
  g.state_.context.cipher_suite = suite.id;
  g.state_.context.group_id.assign(group_id.begin(), group_id.end());
  // The tree hash must be set before the context is encoded below, since the epoch secrets are
  // derived from those bytes.
  g.state_.context.tree_hash = g.state_.tree.tree_hash(suite);
  // Epoch 0 starts from a random init secret and an all-zero commit secret (RFC 9420 section 11).
  TIRNA_TRY(auto random_init, hpke::generate_key_pair());
  const SecretBytes zero(CipherSuite::hash_size, 0);
  TIRNA_TRY(g.state_.secrets,
            derive_epoch_secrets(suite, random_init.private_key, zero, zero, g.state_.context.encode()));
  g.state_.confirmation_tag = confirmation_tag(suite, g.state_.secrets.confirmation_key, {});
  // The creator hashes the empty confirmed transcript with this tag (RFC 9420 section 11), so a
  // joiner that derives it from the GroupInfo's tag agrees.
  g.state_.interim_transcript_hash =
      interim_transcript_hash(suite, g.state_.context.confirmed_transcript_hash, g.state_.confirmation_tag);
  // The creator holds leaf 0 of a one-leaf tree, hence the leaf count of 1 and the private key
  // filed under that leaf's node.
  g.state_.secret_tree = SecretTree(suite, g.state_.secrets.encryption_secret, 1);
  g.own_keys_.emplace(node_of_leaf(0), std::move(leaf_keys.private_key));
  return g;
}

// Blank leaves are skipped, so indices can have gaps: with leaves 0 and 2 filled and leaf 1 blank,
// the result has two entries, numbered 0 and 2.
std::vector<Member> Group::members() const {
  std::vector<Member> out;
  for (LeafIndex l = 0; l < state_.tree.leaf_count(); ++l) {
    if (const LeafNode* leaf = state_.tree.leaf(l)) out.push_back({l, leaf->credential, leaf->signature_key});
  }
  return out;
}

Result<void> Group::check_can_send() const {
  if (standing_ == Standing::removed) return common::fail("MLS: this member was removed from the group");
  if (standing_ == Standing::reinitialising)
    return common::fail("MLS: the group was closed by a ReInit; nothing more is sent in it");
  return {};
}

// This member's content for a message of the current epoch in `wire_format`, signed.
Result<AuthenticatedContent> Group::sign_content(WireFormat wire_format, FramedContent::Body body,
                                                 ByteView authenticated_data) const {
  AuthenticatedContent content;
  content.wire_format = wire_format;
  content.content.group_id = group_id();
  content.content.epoch = epoch();
  content.content.sender = {SenderType::member, own_leaf_};
  content.content.authenticated_data.assign(authenticated_data.begin(), authenticated_data.end());
  content.content.content = std::move(body);
  // The signature covers the wire format along with the content, so the format is settled first
  // and must not be changed afterwards.
  TIRNA_TRY(content.auth.signature,
            sign_framed_content(content.wire_format, content.content, state_.context, signer_.signing_key()));
  return content;
}

WireFormat Group::handshake_wire_format() const {
  return policy_.handshake_framing == HandshakeFraming::plaintext ? WireFormat::public_message
                                                                  : WireFormat::private_message;
}

// Goes by the format the content was signed with and does not ask the policy again.
Result<MlsMessage> Group::protect_handshake(const AuthenticatedContent& content) {
  if (content.wire_format == WireFormat::public_message) {
    TIRNA_TRY(auto message, protect_public(suite_, content, state_.context, state_.secrets.membership_key));
    return wrap_message(std::move(message));
  }
  TIRNA_TRY(auto message, protect_private(suite_, content, state_.secret_tree, state_.secrets.sender_data_secret));
  return wrap_message(std::move(message));
}

// Application data is framed as a private message whatever the handshake policy says.
Result<MlsMessage> Group::encrypt(ByteView data, ByteView authenticated_data) {
  TIRNA_CHECK(check_can_send());
  TIRNA_TRY(auto content,
            sign_content(WireFormat::private_message, Bytes(data.begin(), data.end()), authenticated_data));
  TIRNA_TRY(auto message, protect_private(suite_, content, state_.secret_tree, state_.secrets.sender_data_secret));
  return wrap_message(std::move(message));
}

void Group::enter(EpochState next, NodePrivateKeys own_keys) {
  // The newest past epoch is at the front. This runs before state_ is overwritten, because it
  // moves the old context and trees out of it.
  past_.push_front(PastEpoch{std::move(state_.context), std::move(state_.tree), state_.secrets.sender_data_secret,
                             state_.secrets.resumption_psk, std::move(state_.secret_tree)});
  // Counts the PSKs to keep beyond those still held in past_. If past_epochs_kept is 3, a policy
  // of 5 leaves 2; a policy of 2 leaves 0, where a bare unsigned subtraction would wrap.
  const std::size_t older_kept =
      policy_.resumption_psks_kept > past_epochs_kept ? policy_.resumption_psks_kept - past_epochs_kept : 0;
  if (past_.size() > past_epochs_kept) {
    if (older_kept > 0) {
      // An epoch that falls out of past_ leaves only its resumption PSK behind. Inserting at the
      // front keeps the list newest first, so the resize below drops the oldest.
      older_resumption_psks_.insert(older_resumption_psks_.begin(),
                                    {past_.back().context.epoch, std::move(past_.back().resumption_psk)});
    }
    past_.pop_back();
  }
  if (older_resumption_psks_.size() > older_kept) older_resumption_psks_.resize(older_kept);
  state_ = std::move(next);
  own_keys_ = std::move(own_keys);
  // Proposals belong to the epoch they were sent in.
  proposals_.clear();
  // process_commit has already copied a committed Update's key into the staged keys, so the
  // pending ones can go.
  pending_update_keys_.clear();
}

Result<void> Group::merge(StagedCommit staged) {
  if (standing_ == Standing::removed) return common::fail("MLS: this member was removed from the group");
  // Once a commit staged in epoch 5 has been merged, another one staged in epoch 5 is refused
  // here. A commit that removes this member is staged without a next state, so its group id cannot
  // be compared.
  if (staged.from_epoch != epoch() || (!staged.removes_self && staged.next.context.group_id != group_id())) {
    return common::fail("MLS: the staged commit is for another epoch or group");
  }
  if (staged.removes_self) {
    standing_ = Standing::removed;
    return {};
  }
  enter(std::move(staged.next), std::move(staged.own_keys));
  if (staged.reinit) standing_ = Standing::reinitialising;
  return {};
}

Result<GroupInfo> Group::group_info() const {
  TIRNA_CHECK(check_can_send());
  TIRNA_TRY(auto external, external_key_pair(state_.secrets));
  Writer external_pub;
  // Written with a length prefix, which join_external reads back when it decodes this extension.
  external_pub.opaque(external.public_key);
  GroupInfo info;
  info.group_context = state_.context;
  info.extensions = {{extension_ratchet_tree, state_.tree.encode()}, {extension_external_pub, external_pub.take()}};
  info.confirmation_tag = state_.confirmation_tag;
  info.signer = own_leaf_;
  TIRNA_CHECK(info.sign(signer_.signing_key()));
  return info;
}

Result<SecretBytes> Group::export_secret(std::string_view label, ByteView context, std::size_t length) const {
  if (standing_ == Standing::removed) return common::fail("MLS: this member was removed from the group");
  return mls_exporter(suite_, state_.secrets.exporter_secret, label, context, length);
}

}  // namespace tirna::platform::mls
