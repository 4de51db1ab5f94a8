#pragma once
// A call network for tests: the GStreamer stack, every route leaving from loopback, and names
// looked up in a table instead of the resolver.

#include <map>
#include <string>
#include <vector>

#include "tirna/core/calls/ice.hpp"

namespace tirna::core::testing {

// A resolver that answers from `names` and fails every other name.
calls::HostLookup table_lookup(std::map<std::string, std::vector<std::string>> names);

// "localhost" is 127.0.0.1.
calls::CallNetwork loopback_network();

}  // namespace tirna::core::testing
