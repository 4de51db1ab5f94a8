// Deleting the account through BackendHandle against the test node: the typed secret is checked
// first, and after the node deleted the account the session is over and neither the profile nor
// the desktop's Secret Service holds anything of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backend_test_support.hpp"
#include "keyring_session.hpp"
#include "shared_node_test.hpp"
#include "signed_in_user.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing::account_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

class AccountTest : public SharedNodeTest {
 protected:

  TempFolder folder_;
  NodeUsers users_{*node_, folder_.path()};
};

TEST_F(AccountTest, AWrongSecretKeepsTheAccountAndTheSession) {
  auto ann = users_.user("ann");
  ann->send(C::DeleteAccount{SecretText(std::string_view("not the phrase of this account"))});
  auto refused = ann->next_as<E::AccountDeleted>();
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_EQ(refused.error->id(), "core-verify-current-secret-1");
  ann->send(C::LoadDevices{});
  EXPECT_EQ(ann->next_as<E::Devices>().devices.size(), 1u);
}

TEST_F(AccountTest, ADeletedAccountLeavesNoSecretInItsProfile) {
  auto ann = users_.user("ann");
  auto bob = users_.user("bob");
  users_.conversation(ann, {&bob});
  ASSERT_TRUE(std::filesystem::exists(ann.profile / "store.sqlite"));

  ann->send(C::DeleteAccount{SecretText(std::string_view(ann.phrase))});
  EXPECT_FALSE(ann->next_as<E::AccountDeleted>().error.has_value());
  // Signed out: a command that needs a session is dropped without an answer.
  ann->send(C::LoadDevices{});
  EXPECT_TRUE(settle(*ann).empty());
  for (const auto* name : {"store.sqlite", "store.sqlite-wal", "store.key", "files"}) {
    EXPECT_FALSE(std::filesystem::exists(ann.profile / name)) << name;
  }

  bob->send(C::LookupUser{ann.name});
  EXPECT_FALSE(bob->next_as<E::UserLookup>().found);
}

TEST_F(AccountTest, ADeletedAccountTakesItsStoreKeyOutOfTheSecretService) {
  if (!core::testing::inside_keyring_session()) return;
  auto ann = users_.user("ann");
  auto bob = users_.user("bob");
  ASSERT_TRUE(core::testing::keyring_holds_item_for(ann.profile));

  ann->send(C::DeleteAccount{SecretText(std::string_view(ann.phrase))});
  EXPECT_FALSE(ann->next_as<E::AccountDeleted>().error.has_value());
  EXPECT_FALSE(core::testing::keyring_holds_item_for(ann.profile));
  EXPECT_TRUE(core::testing::keyring_holds_item_for(bob.profile));
}

}  // namespace
}  // namespace tirna::backend::testing::account_tests
