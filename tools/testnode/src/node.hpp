#pragma once
// What a route reaches beyond its request: the options, the state, the event sockets and the
// faults a test has set.

#include "event_hub.hpp"
#include "faults.hpp"
#include "state.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::testnode {

struct Node {
  const TestNodeOptions& options;
  State& state;
  EventHub& hub;
  Faults& faults;
};

}  // namespace tirna::testnode
