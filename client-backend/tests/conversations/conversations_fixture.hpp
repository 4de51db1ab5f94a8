#pragma once
// The fixture of the conversation and membership tests: one test node for the program, and the
// users each test signs in to it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "backend_test_support.hpp"
#include "shared_node_test.hpp"
#include "signed_in_user.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing {

class ConversationsTest : public SharedNodeTest {
 protected:

  SignedInUser user(std::string_view base) { return users_.user(base); }
  common::Uuid started(SignedInUser& owner, const std::string& names) { return users_.started(owner, names); }
  common::Uuid conversation(SignedInUser& owner, const std::vector<SignedInUser*>& others) {
    return users_.conversation(owner, others);
  }

  TempFolder folder_;
  NodeUsers users_{*node_, folder_.path()};
};

}  // namespace tirna::backend::testing
