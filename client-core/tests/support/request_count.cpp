/*
 * Counts a test node's recorded requests by path and method.
 */
#include "request_count.hpp"

namespace tirna::core::testing {

std::size_t count_requests(const testnode::TestNode& node, std::string_view path, std::string_view method) {
  std::size_t n = 0;
  for (const auto& seen : node.requests()) {
    // Without a '?', find gives npos and substr keeps the whole target.
    if (seen.target.substr(0, seen.target.find('?')) == path && (method.empty() || seen.method == method)) ++n;
  }
  return n;
}

}  // namespace tirna::core::testing
