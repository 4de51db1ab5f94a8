#include "core_test_support.hpp"
#include "keyring_session.hpp"

namespace tirna::core::testing {
namespace {

// No test of this program may reach a developer's keyring, outside the store's keyring child,
// which is given a session bus of its own.
[[maybe_unused]] const bool kSessionBusHidden = [] {
  if (is_keyring_child()) return false;
  hide_session_bus("tirna-core-tests");
  return true;
}();

}  // namespace
}  // namespace tirna::core::testing
