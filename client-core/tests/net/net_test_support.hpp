#pragma once
// Shared by the node-connection tests: a runtime to run tasks on, a test node, and a token source
// that always gives one token.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core_test_support.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/net/token_source.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::core::testing {

// Hands out the same token every time.
class FixedToken : public TokenSource {
 public:
  explicit FixedToken(std::string token) : token_(std::move(token)) {}
  platform::async::Task<std::string> current_token() override { co_return token_; }

 private:
  std::string token_;
};

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }

  // Runs `task` on the runtime and waits for its result.
  template <class T>
  T run(platform::async::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

  platform::async::Runtime runtime_{2};
  testnode::TestNode node_;
  NodeApi api_{node_.address()};
};

}  // namespace tirna::core::testing
