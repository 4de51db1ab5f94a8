#include <gtest/gtest.h>

#include "backend_test_support.hpp"
#include "keyring_session.hpp"

namespace {

// No test of this program may reach a developer's keyring, outside the keyring child, which is
// given a session bus of its own.
class HiddenSessionBus : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!tirna::core::testing::is_keyring_child()) tirna::core::testing::hide_session_bus("tirna-backend-tests");
  }
};

const auto* const hidden = ::testing::AddGlobalTestEnvironment(new HiddenSessionBus);

}  // namespace
