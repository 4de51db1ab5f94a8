#pragma once
// A suite whose tests share one test node: started before the suite's first test, ended after its
// last. Faults a test set are cleared after it, so the next test meets a well-behaved node.

#include <gtest/gtest.h>

#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing {

class SharedNodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { node_ = new testnode::TestNode(); }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  void TearDown() override { node_->clear_faults(); }

  static inline testnode::TestNode* node_ = nullptr;
};

}  // namespace tirna::backend::testing
