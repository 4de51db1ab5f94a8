#pragma once

#include <cstddef>
#include <string_view>

#include "tirna/testnode/test_node.hpp"

namespace tirna::core::testing {

// How many requests the node has seen for `path` (its query left out), of `method` when given.
std::size_t count_requests(const testnode::TestNode& node, std::string_view path, std::string_view method = {});

}  // namespace tirna::core::testing
