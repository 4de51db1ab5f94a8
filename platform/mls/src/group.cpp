#include "tirna/platform/mls/group.hpp"

#include "commit_engine.hpp"
#include "tirna/platform/mls/message_protection.hpp"
#include "try.hpp"

namespace tirna::platform::mls {

Result<Group> Group::create(const CipherSuite& suite, ByteView group_id, LeafNode leaf, SignatureKeyPair signer) {
  TIRNA_TRY(auto leaf_keys, hpke::generate_key_pair());
  leaf.encryption_key = leaf_keys.public_key;
  leaf.source = LeafNodeSource::key_package;
  TIRNA_CHECK(leaf.sign(signer.private_key, {}, 0));

  Group g;
  g.suite_ = suite;
  g.signer_ = std::move(signer);
  g.state_.tree = RatchetTree(std::move(leaf));
  g.state_.context.cipher_suite = suite.id;
  g.state_.context.group_id.assign(group_id.begin(), group_id.end());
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
  g.state_.secret_tree = SecretTree(suite, g.state_.secrets.encryption_secret, 1);
  g.own_keys_.emplace(node_of_leaf(0), std::move(leaf_keys.private_key));
  return g;
}

std::vector<Member> Group::members() const {
  std::vector<Member> out;
  for (LeafIndex l = 0; l < state_.tree.leaf_count(); ++l) {
    if (const LeafNode* leaf = state_.tree.leaf(l)) out.push_back({l, leaf->credential, leaf->signature_key});
  }
  return out;
}

// This member's content for a PrivateMessage of the current epoch, signed.
Result<AuthenticatedContent> Group::sign_content(FramedContent::Body body, ByteView authenticated_data) const {
  AuthenticatedContent content;
  content.wire_format = WireFormat::private_message;
  content.content.group_id = group_id();
  content.content.epoch = epoch();
  content.content.sender = {SenderType::member, own_leaf_};
  content.content.authenticated_data.assign(authenticated_data.begin(), authenticated_data.end());
  content.content.content = std::move(body);
  TIRNA_TRY(content.auth.signature,
            sign_framed_content(content.wire_format, content.content, state_.context, signer_.private_key));
  return content;
}

Result<MlsMessage> Group::encrypt(ByteView data, ByteView authenticated_data) {
  if (!active_) return common::fail("MLS: this member was removed from the group");
  TIRNA_TRY(auto content, sign_content(Bytes(data.begin(), data.end()), authenticated_data));
  TIRNA_TRY(auto message, protect_private(suite_, content, state_.secret_tree, state_.secrets.sender_data_secret));
  return wrap_message(std::move(message));
}

Result<ApplicationMessage> Group::decrypt_application(const PrivateMessage& message) {
  SecretTree* secret_tree = nullptr;
  const GroupContext* context = nullptr;
  const RatchetTree* tree = nullptr;
  const SecretBytes* sender_data_secret = nullptr;
  if (message.epoch == epoch()) {
    secret_tree = &state_.secret_tree;
    context = &state_.context;
    tree = &state_.tree;
    sender_data_secret = &state_.secrets.sender_data_secret;
  } else {
    for (auto& past : past_) {
      if (past.context.epoch != message.epoch) continue;
      secret_tree = &past.secret_tree;
      context = &past.context;
      tree = &past.tree;
      sender_data_secret = &past.sender_data_secret;
    }
  }
  if (!secret_tree) return common::fail("MLS: the message is from an epoch this member does not hold");
  TIRNA_TRY(auto content, unprotect_private(suite_, message, *secret_tree, *sender_data_secret));
  const LeafNode* sender = tree->leaf(content.content.sender.index);
  if (!sender) return common::fail("MLS: the message's sender is not a member");
  if (sender->credential.type != credential_basic)
    return common::fail("MLS: the message's sender has no basic credential");
  if (!verify_framed_content(content, *context, sender->signature_key))
    return common::fail("MLS: the message's signature does not verify");
  return ApplicationMessage{content.content.sender.index, sender->credential.identity, message.epoch,
                            std::move(content.content.authenticated_data), std::get<Bytes>(content.content.content)};
}

Result<Processed> Group::process(const MlsMessage& message) {
  if (!active_) return common::fail("MLS: this member was removed from the group");
  if (const auto* priv = std::get_if<PrivateMessage>(&message.body)) {
    if (priv->group_id != group_id()) return common::fail("MLS: the message is for another group");
    if (priv->content_type == ContentType::application) {
      TIRNA_TRY(auto app, decrypt_application(*priv));
      return processed(std::move(app));
    }
    if (priv->epoch != epoch()) return common::fail("MLS: the handshake message is for another epoch");
    TIRNA_TRY(auto content, unprotect_private(suite_, *priv, state_.secret_tree, state_.secrets.sender_data_secret));
    return process_handshake(content);
  }
  if (const auto* pub = std::get_if<PublicMessage>(&message.body)) {
    if (pub->content.group_id != group_id()) return common::fail("MLS: the message is for another group");
    if (pub->content.sender.type != SenderType::new_member_commit) {
      return common::fail("MLS: only external commits are accepted as public messages");
    }
    if (pub->content.epoch != epoch()) return common::fail("MLS: the handshake message is for another epoch");
    TIRNA_TRY(auto content, unprotect_public(suite_, *pub, state_.context, state_.secrets.membership_key));
    return process_handshake(content);
  }
  return common::fail("MLS: the message is neither a public nor a private message");
}

void Group::enter(EpochState next, NodePrivateKeys own_keys) {
  past_.push_front(PastEpoch{std::move(state_.context), std::move(state_.tree), state_.secrets.sender_data_secret,
                             state_.secrets.resumption_psk, std::move(state_.secret_tree)});
  if (past_.size() > past_epochs_kept) past_.pop_back();
  state_ = std::move(next);
  own_keys_ = std::move(own_keys);
  // Proposals belong to the epoch they were sent in.
  proposals_.clear();
  pending_update_keys_.clear();
}

Result<void> Group::merge(StagedCommit staged) {
  if (!active_) return common::fail("MLS: this member was removed from the group");
  if (staged.from_epoch != epoch() || (!staged.removes_self && staged.next.context.group_id != group_id())) {
    return common::fail("MLS: the staged commit is for another epoch or group");
  }
  if (staged.removes_self) {
    active_ = false;
    return {};
  }
  enter(std::move(staged.next), std::move(staged.own_keys));
  return {};
}

Result<GroupInfo> Group::group_info() const {
  if (!active_) return common::fail("MLS: this member was removed from the group");
  TIRNA_TRY(auto external, external_key_pair(state_.secrets));
  Writer external_pub;
  external_pub.opaque(external.public_key);
  GroupInfo info;
  info.group_context = state_.context;
  info.extensions = {{extension_ratchet_tree, state_.tree.encode()}, {extension_external_pub, external_pub.take()}};
  info.confirmation_tag = state_.confirmation_tag;
  info.signer = own_leaf_;
  TIRNA_CHECK(info.sign(signer_.private_key));
  return info;
}

Result<SecretBytes> Group::export_secret(std::string_view label, ByteView context, std::size_t length) const {
  if (!active_) return common::fail("MLS: this member was removed from the group");
  return mls_exporter(suite_, state_.secrets.exporter_secret, label, context, length);
}

}  // namespace tirna::platform::mls
