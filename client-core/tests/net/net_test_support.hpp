#pragma once
// Shared by the node-connection tests: a runtime to run tasks on, a test node, and the expected
// catalogue texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tirna/core/net/node_api.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::core::testing {

// The text of catalogue message `id` in English.
inline std::string message(std::string_view id, const std::vector<i18n::MessageArg>& args = {}) {
  return i18n::format_message("en", id, args);
}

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
