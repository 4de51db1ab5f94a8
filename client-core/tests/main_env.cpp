#include "core_test_support.hpp"
#include "store/store_test_support.hpp"

namespace tirna::core::testing {
namespace {

// No test of this program may reach a developer's keyring, outside the store's keyring child,
// which is given a session bus of its own.
[[maybe_unused]] const bool kSessionBusHidden = [] {
  if (is_child("keyring")) return false;
  hide_session_bus("tirna-core-tests");
  return true;
}();

}  // namespace
}  // namespace tirna::core::testing
