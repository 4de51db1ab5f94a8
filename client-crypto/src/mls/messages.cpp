/*
 * Encrypts outgoing messages, processes incoming ones and decodes the other MLSMessage kinds. Each
 * incoming byte string goes through read_first_message, and its kind is checked before use.
 * Processing moves a group's secrets forward, so the group is written back to the client's map
 * after encrypting or processing. Commits are the exception to immediate effect: they come back
 * staged together with the leaves they bring in, and the group enters the new epoch only through
 * merge_commit.
 */
#include "tirna/crypto/mls/messages.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <optional>

#include "mls/wire.hpp"
#include "tirna/common/message_error.hpp"

namespace tirna::crypto::mls {
namespace {

namespace pm = platform::mls;
using common::Bytes;
using common::Result;

// ICU replaces ill-formed UTF-8 with U+FFFD, for example a lone 0xFF byte. Different identities
// can therefore give the same text, so exact comparisons need the raw bytes.
std::string lossy_utf8(common::ByteView bytes) {
  std::string text;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(reinterpret_cast<const char*>(bytes.data()), static_cast<std::int32_t>(bytes.size())))
      .toUTF8String(text);
  return text;
}

// The last field holds the identity the leaf had before, or nothing when the leaf was added.
NewLeaf new_leaf(const pm::LeafNode& leaf, const pm::LeafNode* replaced) {
  return {lossy_utf8(leaf.credential.identity), leaf.signature_key,
          replaced ? std::optional(lossy_utf8(replaced->credential.identity)) : std::nullopt};
}

// The leaves a staged commit brings in: the added ones in the commit's order (an external
// committer's own leaf comes last among them), then every member's leaf that differs from before,
// whether an Update or the committer's path changed it. A commit that removes this device leads
// to no epoch of its own, so it brings in nothing.
Result<std::vector<NewLeaf>> new_leaves_of(const Group& group, const StagedCommit& staged) {
  std::vector<NewLeaf> out;
  if (staged.removes_self) return out;
  const pm::RatchetTree& next = staged.next.tree;
  // Pairs of the new leaf and the one it replaces. The pointers refer into `staged` and `group`,
  // so neither may be moved or merged while the list is in use.
  std::vector<std::pair<const pm::LeafNode*, const pm::LeafNode*>> incoming;
  for (LeafIndex l : staged.added) incoming.emplace_back(next.leaf(l), nullptr);
  for (LeafIndex l = 0; l < next.leaf_count(); ++l) {
    const pm::LeafNode* leaf = next.leaf(l);
    // Blank leaves are null. Added leaves are already listed, so skipping them avoids a second
    // entry, also when one took over an index that was in use before. For example, if leaf 0
    // commits a new path and adds leaf 2, the result is leaf 2, then leaf 0 with its old identity;
    // an unchanged leaf 1 is left out.
    if (!leaf || std::ranges::find(staged.added, l) != staged.added.end()) continue;
    const pm::LeafNode* before = group.tree().leaf(l);
    if (!before || !(*before == *leaf)) incoming.emplace_back(leaf, before);
  }
  for (const auto& [leaf, replaced] : incoming) {
    // One such leaf fails the whole commit, as its identity could not be reported to the caller as
    // a name.
    if (leaf->credential.type != pm::credential_basic) {
      return common::fail(common::message_over("crypto-mls-process-incoming-2",
                                               common::Error("MLS: a new leaf's credential is not basic")));
    }
    out.push_back(new_leaf(*leaf, replaced));
  }
  return out;
}

// Both framings show the content type in the clear.
bool is_proposal(const pm::MlsMessage& message) {
  if (const auto* plain = std::get_if<pm::PublicMessage>(&message.body)) {
    return plain->content.content_type() == pm::ContentType::proposal;
  }
  const auto* sealed = std::get_if<pm::PrivateMessage>(&message.body);
  return sealed && sealed->content_type == pm::ContentType::proposal;
}

}  // namespace

// Encrypting uses up a key of this device's sending ratchet. The advanced group is stored, and has
// to be saved too, or a reload would encrypt the next message with a key already used.
Result<Bytes> encrypt_message(MlsClient& client, Group& group, common::ByteView plaintext) {
  auto message = group.encrypt(plaintext);
  if (!message) return common::fail(common::message_over("crypto-mls-encrypt-message-1", std::move(message.error())));
  detail::store_group(client, group);
  return message->encode();
}

Result<IncomingMessage> process_incoming(MlsClient& client, Group& group, common::ByteView bytes) {
  auto message = detail::read_first_message(bytes);
  if (!message) return common::fail(common::message_over("crypto-mls-process-incoming-1", std::move(message.error())));
  // Kinds such as a Welcome or a GroupInfo are refused here, before the group is touched.
  const auto format = message->wire_format();
  if (format != pm::WireFormat::public_message && format != pm::WireFormat::private_message) {
    return common::fail(common::message_error("crypto-mls-decrypt-message-2"));
  }
  // A proposal is not kept for later commits: the group goes back to its state before it.
  std::optional<Group> before;
  if (is_proposal(*message)) before = group;
  auto processed = group.process(*message);
  if (!processed)
    return common::fail(common::message_over("crypto-mls-process-incoming-2", std::move(processed.error())));

  IncomingMessage result;
  if (auto* app = std::get_if<pm::ApplicationMessage>(&*processed)) {
    result.content = IncomingMessage::Application{std::move(app->data), app->sender, std::move(app->sender_identity)};
  } else if (auto* staged = std::get_if<StagedCommit>(&*processed)) {
    // The comparison needs the group still in its old epoch and the staged commit intact, so it
    // comes before the move into the result and before any merge.
    auto leaves = new_leaves_of(group, *staged);
    if (!leaves) return common::fail(std::move(leaves.error()));
    result.content = IncomingMessage::Commit{std::move(*leaves), std::move(*staged)};
  } else {
    if (before) group = std::move(*before);
    result.content = IncomingMessage::Ignored{};
  }
  // Stored for all three outcomes: an application message has used up its decryption key, a commit
  // is still unmerged, and an ignored proposal has been rolled back.
  detail::store_group(client, group);
  return result;
}

// Bytes that cannot be read as an MLSMessage count as not our own; no error is reported.
bool is_own_message(const Group& group, common::ByteView bytes) {
  auto message = detail::read_first_message(bytes);
  return message && group.sent_by_self(*message);
}

// Reads the epoch straight from the GroupInfo, without joining or needing a group.
Result<std::uint64_t> group_info_epoch(common::ByteView bytes) {
  auto message = detail::read_first_message(bytes);
  if (!message) return common::fail(common::message_over("crypto-mls-group-info-epoch-1", std::move(message.error())));
  const auto* info = std::get_if<pm::GroupInfo>(&message->body);
  if (!info) return common::fail(common::message_error("crypto-mls-group-info-epoch-2"));
  return info->group_context.epoch;
}

Result<Welcome> decode_welcome(common::ByteView bytes) {
  auto message = detail::read_first_message(bytes);
  if (!message) return common::fail(common::message_over("crypto-mls-decode-welcome-1", std::move(message.error())));
  auto* welcome = std::get_if<Welcome>(&message->body);
  if (!welcome) return common::fail(common::message_error("crypto-mls-decode-welcome-2"));
  return std::move(*welcome);
}

}  // namespace tirna::crypto::mls
