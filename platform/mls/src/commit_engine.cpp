/*
 * Turns a list of resolved proposals into the tree, extensions and flags of a next epoch, then
 * derives that epoch's state. apply_proposals first sorts and checks the list against the
 * unchanged epoch, then settles conflicts, and only then changes a copy of the tree. Its result
 * feeds next_epoch, which takes the finished tree and extensions together with the commit's
 * secrets. check_proposal runs the checks that one proposal allows by itself and shares their
 * helpers with the list version. The epoch passed in is never modified, so a failure leaves the
 * caller's state as it was.
 */
#include "commit_engine.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "tirna/common/try.hpp"
#include "tirna/platform/hpke/primitives.hpp"
#include "tirna/platform/mls/external_sender.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"
#include "tirna/platform/mls/psk.hpp"

namespace tirna::platform::mls {
namespace {

common::Error list_rule(const std::string& why) { return common::Error("MLS: invalid commit: " + why); }

bool is_member_sender(const Sender& s) { return s.type == SenderType::member; }

// apply_proposals passes the epoch's own tree here before any change is applied. The resync check
// there relies on this when it dereferences the removed leaf without testing it again.
Result<void> check_remove(const RatchetTree& tree, const Remove& remove) {
  if (tree.leaf(remove.removed)) return {};
  return common::fail("MLS: a Remove of leaf " + std::to_string(remove.removed) + ", which holds no member");
}

// An equal version passes; only a lower one is refused.
Result<void> check_reinit(const GroupContext& context, const ReInit& reinit) {
  if (reinit.version < context.version) return common::fail("MLS: a ReInit to an older protocol version");
  return {};
}

// The group context extensions this layer reads must be readable; required_capabilities is read
// with each member's support.
Result<void> check_extensions_readable(const Extensions& extensions) {
  // A list without the extension passes. The decoded senders are dropped, as only the fact that
  // they decode matters here.
  const Extension* senders = find_extension(extensions, extension_external_senders);
  if (senders && !decode_external_senders(senders->data)) {
    return common::fail("MLS: the proposed external_senders extension is malformed");
  }
  return {};
}

// Builds the settings for validating an Update, shared by the check of a lone proposal and that of
// a commit's list. The two differ in the tree and extensions they pass: the list version gives its
// working tree and the extensions the commit will put in force. The result points at both, so they
// must outlive it.
LeafNodeCheck update_check(const CipherSuite& suite, const GroupContext& context, const RatchetTree& tree,
                           LeafIndex leaf, const Extensions& extensions) {
  LeafNodeCheck check;
  check.source = LeafNodeSource::update;
  check.cipher_suite = suite.id;
  check.group_id = context.group_id;
  check.leaf_index = leaf;
  check.tree = &tree;
  check.replaces = leaf;
  check.group_extensions = &extensions;
  return check;
}

// One shared key is enough: leaves with different signature keys but the same encryption key still
// count as one client.
bool same_client(const LeafNode& a, const LeafNode& b) {
  return a.signature_key == b.signature_key || a.encryption_key == b.encryption_key;
}

// The numbers are wire types: Update, Remove, ExternalInit and GroupContextExtensions. A commit of
// only Add (1), PreSharedKey (4) or ReInit (5) can go without a path.
bool requires_path(std::uint16_t type) { return type == 2 || type == 3 || type == 6 || type == 7; }

}  // namespace

Result<ProposalEffects> apply_proposals(const CipherSuite& suite, const EpochState& epoch,
                                        const std::vector<ResolvedProposal>& proposals, const Sender& committer,
                                        std::optional<std::uint64_t> now,
                                        std::optional<std::uint64_t> max_lifetime_span, const LeafNode* joiner) {
  const bool external = committer.type == SenderType::new_member_commit;
  ProposalEffects out;
  out.tree = epoch.tree;
  out.extensions = epoch.context.extensions;
  // Proposals start out as used, and reject clears the flag of those left out. Later steps filter
  // on it.
  out.used.assign(proposals.size(), true);
  // An invalid proposal fails the list, unless it is optional: then it is left out.
  const auto reject = [&](std::size_t i, common::Error why) -> Result<void> {
    // A required proposal's error ends apply_proposals through TIRNA_CHECK at the call. For an
    // optional one this returns success and control goes on after the call, so the calling code
    // must itself avoid applying the proposal.
    if (!proposals[i].optional) return std::unexpected(std::move(why));
    out.used[i] = false;
    return {};
  };
  const auto kind = [&](std::size_t i) { return proposals[i].proposal.type(); };

  std::optional<std::size_t> extensions;
  std::vector<std::size_t> updates, removes, adds;
  // This first pass changes no tree. It sorts the proposals by index, so that they can later be
  // applied by type whatever their order in the list.
  for (std::size_t i = 0; i < proposals.size(); ++i) {
    const Proposal& proposal = proposals[i].proposal;
    const Sender& sender = proposals[i].sender;
    // The types let through are Remove (3), PreSharedKey (4) and ExternalInit (6).
    if (external && kind(i) != 3 && kind(i) != 4 && kind(i) != 6) {
      TIRNA_CHECK(reject(i, list_rule("an external commit may only carry ExternalInit, Remove and PreSharedKey")));
    } else if (const auto* p = std::get_if<GroupContextExtensions>(&proposal.body)) {
      // The first readable proposal takes the slot, so an optional second one is dropped and a
      // required second one fails the commit.
      if (extensions) {
        TIRNA_CHECK(reject(i, list_rule("two GroupContextExtensions proposals")));
      } else if (auto readable = check_extensions_readable(p->extensions); !readable) {
        TIRNA_CHECK(reject(i, std::move(readable.error())));
      } else {
        extensions = i;
      }
    } else if (std::holds_alternative<Update>(proposal.body)) {
      // The committer's own leaf is renewed by the path of its commit, so an Update from the
      // committer has no place in the list.
      if (!is_member_sender(sender) || sender == committer || !epoch.tree.leaf(sender.index)) {
        TIRNA_CHECK(reject(i, list_rule("an Update that is not from another member")));
      } else {
        updates.push_back(i);
      }
    } else if (const auto* p = std::get_if<Remove>(&proposal.body)) {
      if (auto removable = check_remove(epoch.tree, *p); !removable) {
        TIRNA_CHECK(reject(i, std::move(removable.error())));
      } else if (is_member_sender(committer) && p->removed == committer.index) {
        // A committer that is not a member has no leaf yet, which is why its sender type is tested
        // before its index is compared.
        TIRNA_CHECK(reject(i, list_rule("the committer removes itself")));
      } else {
        removes.push_back(i);
      }
    } else if (std::holds_alternative<Add>(proposal.body)) {
      // Adds are only collected here. Their checks need the tree as it stands after the Updates
      // and Removes.
      adds.push_back(i);
    } else if (const auto* p = std::get_if<PreSharedKey>(&proposal.body)) {
      if (auto allowed = check_proposed_psk(p->psk); !allowed) {
        TIRNA_CHECK(reject(i, std::move(allowed.error())));
      } else if (std::find(out.psks.begin(), out.psks.end(), p->psk) != out.psks.end()) {
        TIRNA_CHECK(reject(i, list_rule("a PSK twice")));
      } else {
        out.psks.push_back(p->psk);
      }
    } else if (const auto* p = std::get_if<ExternalInit>(&proposal.body)) {
      if (!external) TIRNA_CHECK(reject(i, list_rule("an ExternalInit in a member's commit")));
      if (external && out.external_init) TIRNA_CHECK(reject(i, list_rule("an external commit with two ExternalInits")));
      // The flag decides, so a rejected ExternalInit never replaces the kem_output noted from an
      // earlier one.
      if (out.used[i]) out.external_init = p->kem_output;
    } else if (const auto* p = std::get_if<ReInit>(&proposal.body)) {
      // The whole list counts, including optional proposals that were left out. A cached ReInit
      // beside one other proposal is therefore dropped, and a required one fails the commit.
      if (proposals.size() != 1) {
        TIRNA_CHECK(reject(i, list_rule("a ReInit together with other proposals")));
      } else if (auto allowed = check_reinit(epoch.context, *p); !allowed) {
        TIRNA_CHECK(reject(i, std::move(allowed.error())));
      } else {
        out.reinit = *p;
      }
    }
  }
  // The test waits for the end of the loop because the ExternalInit may stand anywhere in the
  // list.
  if (external && !out.external_init) return std::unexpected(list_rule("an external commit without ExternalInit"));

  // A leaf is removed or updated once; the caller's own Removes go first, then cached Removes, which
  // win over Updates of the same leaf.
  std::set<LeafIndex> touched;
  // Suppose a cached Remove of leaf 4 has index 0 and the caller's own Remove of leaf 4 has index
  // 2. The order becomes 2, 0, so index 2 claims the leaf and index 0 is left out. In list order
  // the required one would come second and fail the whole commit.
  std::stable_partition(removes.begin(), removes.end(), [&](std::size_t i) { return !proposals[i].optional; });
  for (std::size_t i : removes) {
    if (!touched.insert(std::get<Remove>(proposals[i].proposal.body).removed).second) {
      TIRNA_CHECK(reject(i, list_rule("a leaf is removed twice")));
    }
  }
  // Running after the Removes makes a cached Update of a removed leaf drop out, while a required
  // one fails the commit. Of two Updates from one sender, the first claims the leaf.
  for (std::size_t i : updates) {
    if (!touched.insert(proposals[i].sender.index).second) {
      TIRNA_CHECK(reject(i, list_rule("a leaf is removed or updated twice")));
    }
  }
  // Losers of the conflicts above must leave both lists now, because the code below counts the
  // entries and applies each one without looking at its flag.
  std::erase_if(removes, [&](std::size_t i) { return !out.used[i]; });
  std::erase_if(updates, [&](std::size_t i) { return !out.used[i]; });

  if (external && !removes.empty()) {
    // A resync: the joiner replaces an old appearance of itself, as an Update of that leaf would.
    const LeafNode& old = *epoch.tree.leaf(std::get<Remove>(proposals[removes.front()].proposal.body).removed);
    if (removes.size() > 1) return std::unexpected(list_rule("an external commit removes more than one member"));
    // Without a joiner leaf there is no credential to compare, so a null joiner refuses the Remove
    // as well.
    if (!joiner || joiner->credential != old.credential) {
      return std::unexpected(list_rule("an external commit removes a member other than its joiner"));
    }
    if (joiner->encryption_key == old.encryption_key) {
      return std::unexpected(list_rule("an external commit keeps the encryption key of the leaf it removes"));
    }
  }

  // New extensions must suit every member that stays; the leaves of Updates and Adds are checked
  // against them below. The old leaf of an Update this member may still leave out must suit them
  // as well.
  if (extensions) {
    const auto& proposed = std::get<GroupContextExtensions>(proposals[*extensions].proposal.body).extensions;
    // With members 0, 1 and 2, a Remove of 1 and a cached Update from 2, only leaf 1 is skipped
    // and the current leaves of 0 and 2 are both checked. Were the Update required, leaf 2 would
    // be skipped too, since a failure of that Update ends the commit anyway.
    std::set<LeafIndex> replaced;
    for (std::size_t i : removes) replaced.insert(std::get<Remove>(proposals[i].proposal.body).removed);
    for (std::size_t i : updates) {
      if (!proposals[i].optional) replaced.insert(proposals[i].sender.index);
    }
    // One member without support settles the matter, so the loop stops once the proposal has been
    // dropped.
    for (LeafIndex l = 0; l < epoch.tree.leaf_count() && out.used[*extensions]; ++l) {
      const LeafNode* member = epoch.tree.leaf(l);
      if (!member || replaced.contains(l)) continue;
      if (auto supported = check_group_support(*member, proposed); !supported) {
        TIRNA_CHECK(reject(*extensions, common::Error("MLS: member " + std::to_string(l) +
                                                      " cannot take the proposed extensions: " +
                                                      supported.error().text())));
      }
    }
    // This must happen before the Updates and Adds are validated, as their leaves are checked
    // against out.extensions. If the proposal was dropped, that still holds the current
    // extensions.
    if (out.used[*extensions]) out.extensions = proposed;
  }

  for (std::size_t i : updates) {
    const LeafIndex l = proposals[i].sender.index;
    const LeafNode& leaf = std::get<Update>(proposals[i].proposal.body).leaf_node;
    // Validation uses the working tree, so each Update is checked against the Updates applied
    // before it.
    if (auto valid = validate_leaf_node(leaf, update_check(suite, epoch.context, out.tree, l, out.extensions));
        !valid) {
      TIRNA_CHECK(reject(i, std::move(valid.error())));
      // Needed because reject succeeds for an optional proposal; without it the invalid leaf would
      // go into the tree.
      continue;
    }
    out.tree.update_leaf(l, leaf);
    out.updated.push_back(l);
  }
  // No leaf is in both lists, so no Remove undoes an Update made above. The tree the Adds are
  // checked against no longer holds the removed leaves.
  for (std::size_t i : removes) {
    const LeafIndex l = std::get<Remove>(proposals[i].proposal.body).removed;
    out.tree.remove_leaf(l);
    out.removed.push_back(l);
  }
  // A cached Add of a client that one of the caller's own Adds brings in as well is left out.
  std::vector<const LeafNode*> required_adds;
  for (std::size_t i : adds) {
    // The pointers lead into the caller's list, which stays unchanged during the call.
    if (!proposals[i].optional) required_adds.push_back(&std::get<Add>(proposals[i].proposal.body).key_package.leaf_node);
  }
  for (std::size_t i : adds) {
    const KeyPackage& package = std::get<Add>(proposals[i].proposal.body).key_package;
    // Say a cached Add comes first and the caller's own Add, with the same signature key, second.
    // In list order the cached one would enter the tree and stand in the way of the required one,
    // so it is left out here.
    if (proposals[i].optional &&
        std::any_of(required_adds.begin(), required_adds.end(),
                    [&](const LeafNode* leaf) { return same_client(*leaf, package.leaf_node); })) {
      TIRNA_CHECK(reject(i, list_rule("two Adds of one client")));
      continue;
    }
    // The package is checked by itself first, then its leaf against the working tree, which
    // already holds the Adds accepted earlier in this loop.
    auto valid = validate_key_package(package, suite.id, now, max_lifetime_span);
    if (valid) {
      LeafNodeCheck check;
      check.cipher_suite = suite.id;
      check.max_lifetime_span = max_lifetime_span;
      check.tree = &out.tree;
      check.group_extensions = &out.extensions;
      valid = validate_leaf_node(package.leaf_node, check);
    }
    if (!valid) {
      TIRNA_CHECK(reject(i, std::move(valid.error())));
      continue;
    }
    // The new indices are noted in list order, one for each Add that went in.
    out.added.push_back(out.tree.add_leaf(package.leaf_node));
  }

  // A commit needs a path when it covers no proposal or one of a type that requires a path.
  bool covers_any = false;
  // This must follow the last possible rejection. If the only proposal was an optional Remove that
  // got dropped, nothing is covered and a path is required; a single accepted Add needs none.
  for (std::size_t i = 0; i < proposals.size(); ++i) {
    if (!out.used[i]) continue;
    covers_any = true;
    out.path_required = out.path_required || requires_path(kind(i));
  }
  out.path_required = out.path_required || !covers_any;
  return out;
}

// Rules that depend on the rest of a list, such as one change per leaf, are left to
// apply_proposals. An Add is checked without a current time and against the extensions now in
// force.
Result<void> check_proposal(const CipherSuite& suite, const EpochState& epoch, const Proposal& proposal,
                            const Sender& sender, std::optional<std::uint64_t> max_lifetime_span) {
  const GroupContext& context = epoch.context;
  if (const auto* p = std::get_if<Add>(&proposal.body)) {
    TIRNA_CHECK(validate_key_package(p->key_package, suite.id, std::nullopt, max_lifetime_span));
    return check_group_support(p->key_package.leaf_node, context.extensions);
  }
  if (const auto* p = std::get_if<Update>(&proposal.body)) {
    if (!is_member_sender(sender) || !epoch.tree.leaf(sender.index))
      return common::fail("MLS: an Update that is not from a member");
    return validate_leaf_node(p->leaf_node, update_check(suite, context, epoch.tree, sender.index, context.extensions));
  }
  if (const auto* p = std::get_if<Remove>(&proposal.body)) return check_remove(epoch.tree, *p);
  if (const auto* p = std::get_if<PreSharedKey>(&proposal.body)) return check_proposed_psk(p->psk);
  if (const auto* p = std::get_if<ReInit>(&proposal.body)) return check_reinit(context, *p);
  if (const auto* p = std::get_if<GroupContextExtensions>(&proposal.body)) {
    TIRNA_CHECK(check_extensions_readable(p->extensions));
    return check_members_support(epoch.tree, p->extensions);
  }
  // The other six proposal types have returned above, so only an ExternalInit gets here.
  return common::fail("MLS: an ExternalInit belongs in an external commit only");
}

// Epoch 7 gives 8. The tree hash and confirmed transcript hash are copied unchanged, and
// next_epoch overwrites both.
GroupContext provisional_context(const GroupContext& current, const Extensions& extensions) {
  GroupContext next = current;
  next.epoch = current.epoch + 1;
  next.extensions = extensions;
  return next;
}

// Each step feeds the next, so the order is fixed. The context needs its tree hash and transcript
// hash before it is encoded into the key schedule, the confirmation tag needs the key from that
// schedule, and the interim hash needs the tag.
Result<EpochState> next_epoch(const CipherSuite& suite, const EpochState& current, RatchetTree tree,
                              Extensions extensions, const AuthenticatedContent& commit, ByteView init_secret,
                              ByteView commit_secret, ByteView psk_secret) {
  EpochState next;
  next.context = provisional_context(current.context, extensions);
  next.context.tree_hash = tree.tree_hash(suite);
  next.context.confirmed_transcript_hash =
      confirmed_transcript_hash(suite, current.interim_transcript_hash, commit.confirmed_transcript_input());
  TIRNA_TRY(next.secrets, derive_epoch_secrets(suite, init_secret, commit_secret, psk_secret, next.context.encode()));
  next.confirmation_tag =
      confirmation_tag(suite, next.secrets.confirmation_key, next.context.confirmed_transcript_hash);
  next.interim_transcript_hash =
      interim_transcript_hash(suite, next.context.confirmed_transcript_hash, next.confirmation_tag);
  // The leaf count must be read before the tree is moved away on the next line.
  next.secret_tree = SecretTree(suite, next.secrets.encryption_secret, tree.leaf_count());
  next.tree = std::move(tree);
  return next;
}

NodePrivateKeys keys_still_in_tree(const RatchetTree& tree, NodePrivateKeys keys, const RatchetTree* matched) {
  std::erase_if(keys, [&](const auto& entry) {
    const Bytes* public_key = tree.encryption_key(entry.first);
    const Bytes* before = matched ? matched->encryption_key(entry.first) : nullptr;
    // If the older tree has a public key at this node, comparing it with the new tree's key
    // decides alone. A node that held A before and holds B now loses its private key without any
    // derivation, so the keys passed in must really belong to that older tree.
    if (before) return !public_key || *public_key != *before;
    const auto derived = hpke::x25519_public_key(entry.second);
    // A node without a public key or a failed derivation drops the private key. The null test
    // comes first because the last comparison dereferences both.
    return !public_key || !derived || *derived != *public_key;
  });
  return keys;
}

// The derivation is deterministic, so members holding the same external_secret arrive at the same
// key pair.
Result<hpke::KeyPair> external_key_pair(const EpochSecrets& secrets) {
  return hpke::derive_key_pair(secrets.external_secret);
}

}  // namespace tirna::platform::mls
