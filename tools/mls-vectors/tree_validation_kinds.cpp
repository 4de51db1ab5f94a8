// tree-validation.json, tree-operations.json

#include "tirna/platform/mls/commit.hpp"
#include "tirna/platform/mls/ratchet_tree.hpp"
#include "vector_kinds.hpp"

namespace tirna::mls_vectors {
namespace {

mls::RatchetTree tree_of(const json& value, const std::string& what) {
  return value_of(mls::decode(hex(value), mls::RatchetTree::read), what);
}

// Checks a published tree node by node, then validates it as a whole for the case's group id.
void tree_validation(const json& c) {
  const auto suite = suite_of(c);
  const auto tree = tree_of(c.at("tree"), "tree");
  const auto& resolutions = c.at("resolutions");
  const auto& hashes = c.at("tree_hashes");
  // Both lists are indexed by node number in the loop below, so their lengths have to match the
  // tree first.
  expect(resolutions.size() == tree.node_count() && hashes.size() == tree.node_count(), "node count differs");
  for (std::uint32_t n = 0; n < tree.node_count(); ++n) {
    expect(tree.resolution(n) == resolutions[n].get<std::vector<std::uint32_t>>(),
           "resolution of node " + std::to_string(n) + " differs");
    expect_bytes(tree.tree_hash(suite, n), hex(hashes[n]), "tree hash of node " + std::to_string(n));
  }
  // The vectors' makers set no maximum lifetime.
  if (auto valid = tree.validate(suite, hex(c.at("group_id")), std::nullopt); !valid) {
    throw CaseFailure(valid.error().text());
  }
}

// Applies one proposal to the tree and compares the result with the published one, by encoding and
// by tree hash.
void tree_operations(const json& c) {
  const auto suite = suite_of(c);
  auto tree = tree_of(c.at("tree_before"), "tree_before");
  // Checked before anything changes, so a tree that was read wrongly is not mistaken for a faulty
  // operation.
  expect_bytes(tree.tree_hash(suite), hex(c.at("tree_hash_before")), "tree hash before");
  const auto proposal = value_of(mls::decode(hex(c.at("proposal")), mls::Proposal::read), "proposal");
  const auto sender = c.at("proposal_sender").get<std::uint32_t>();
  // Each kind finds its leaf differently: an add leaves the choice to the tree, an update replaces
  // the leaf of its sender, and a remove names the leaf itself. So only the update uses `sender`.
  if (const auto* add = std::get_if<mls::Add>(&proposal.body)) {
    tree.add_leaf(add->key_package.leaf_node);
  } else if (const auto* update = std::get_if<mls::Update>(&proposal.body)) {
    tree.update_leaf(sender, update->leaf_node);
  } else if (const auto* remove = std::get_if<mls::Remove>(&proposal.body)) {
    tree.remove_leaf(remove->removed);
  } else {
    throw CaseFailure("proposal is not add, update or remove");
  }
  expect_bytes(tree.encode(), hex(c.at("tree_after")), "tree after");
  expect_bytes(tree.tree_hash(suite), hex(c.at("tree_hash_after")), "tree hash after");
}

}  // namespace

void register_tree_validation_kinds(std::map<std::string, Handler>& table) {
  table["tree-validation.json"] = tree_validation;
  table["tree-operations.json"] = tree_operations;
}

}  // namespace tirna::mls_vectors
