#include <gtest/gtest.h>

#include "backend_test_support.hpp"

namespace {

// No test of this program may reach a developer's keyring.
class HiddenSessionBus : public ::testing::Environment {
 public:
  void SetUp() override { tirna::core::testing::hide_session_bus("tirna-backend-tests"); }
};

const auto* const hidden = ::testing::AddGlobalTestEnvironment(new HiddenSessionBus);

}  // namespace
