// tree-math.json

#include "tirna/platform/mls/tree_math.hpp"
#include "vector_kinds.hpp"

namespace tirna::mls_vectors {
namespace {

// A JSON null means that the node has no such relative, as with the children of a leaf. Otherwise
// a value must be present before it is compared.
void check_optional(const json& expected, std::optional<std::uint32_t> actual, const std::string& what) {
  if (expected.is_null()) {
    expect(!actual, what + " should be absent");
  } else {
    expect(actual && *actual == expected.get<std::uint32_t>(), what + " differs");
  }
}

void tree_math(const json& c) {
  const auto n = c.at("n_leaves").get<std::uint32_t>();
  expect(mls::node_width(n) == c.at("n_nodes").get<std::uint32_t>(), "n_nodes differs");
  expect(mls::root(n) == c.at("root").get<std::uint32_t>(), "root differs");
  // Goes over every node, leaves and parents alike. With 4 leaves the width is 2 * 4 - 1 = 7, so i
  // runs from 0 to 6, and the root, node 3, has neither parent nor sibling.
  for (std::uint32_t i = 0; i < mls::node_width(n); ++i) {
    const std::string at = "[" + std::to_string(i) + "]";
    check_optional(c.at("left")[i], mls::left(i), "left" + at);
    check_optional(c.at("right")[i], mls::right(i), "right" + at);
    check_optional(c.at("parent")[i], mls::parent(i, n), "parent" + at);
    check_optional(c.at("sibling")[i], mls::sibling(i, n), "sibling" + at);
  }
}

}  // namespace

void register_tree_kinds(std::map<std::string, Handler>& table) { table["tree-math.json"] = tree_math; }

}  // namespace tirna::mls_vectors
