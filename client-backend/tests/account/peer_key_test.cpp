// Peers' identity keys through BackendHandle against the test node: a key pinned once is kept, a
// password change proven by the old key moves the pin, and a key the node swaps in (with a device
// it certified and a forged statement) is never trusted.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend_test_support.hpp"
#include "shared_node_test.hpp"
#include "signed_in_user.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/mention.hpp"
#include "tirna/common/statement.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing::account_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

class PeerKeyTest : public SharedNodeTest {
 protected:

  // Whether a pending invitation was taken.
  static bool takes_invitation(SignedInUser& user) {
    user->send(C::CheckInvites{});
    return user->wait_for<E::Notice>().text.id() == "gui-backend-spawn-backend-6";
  }

  static BackendEvent safety_number(SignedInUser& user, const std::string& peer) {
    user->send(C::ComputeSafetyNumber{peer});
    return user->next();
  }

  // The node puts a key of its own in place of the user's, with a change statement signed by
  // that key alone, and its device, certified by that key, signs in under the user's name.
  static crypto::Identity node_identity() {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(7);
    return crypto::Identity::from_seed(seed);
  }

  SignedInUser node_device_of(const SignedInUser& user) {
    const crypto::Identity swapped = node_identity();
    node_->replace_identity_key(user.name, swapped.public_key());
    const std::string address = common::user_address_text(user.name, "testnode");
    const auto statement = common::key_change_statement(common::as_bytes(address), swapped.public_key());
    const auto forged = crypto::identity::sign(swapped, statement);
    node_->publish_key_change(user.name, swapped.public_key(), forged, forged);
    SignedInUser device{.window = std::make_unique<RecordingWindow>(), .name = user.name, .user_id = user.user_id,
                        .phrase = crypto::identity::to_mnemonic(swapped).value(),
                        .profile = folder_.path() / ("node-device-of-" + user.name)};
    device->send(C::LoginWithSecret{.kind = SecretKind::phrase,
                                    .secret = SecretText(std::string_view(device.phrase)),
                                    .node_address = node_->address(),
                                    .profile_dir = device.profile,
                                    .username = user.name,
                                    .invite = std::nullopt});
    device->next_as<E::LoggedIn>();
    settle(*device);
    return device;
  }

  TempFolder folder_;
  NodeUsers users_{*node_, folder_.path()};
};

TEST_F(PeerKeyTest, APasswordChangeIsTakenByAPeerThatKnewTheOldKey) {
  auto ann = users_.user("ann");
  auto bob = users_.user("bob");
  auto carol = users_.user("carol");
  const auto first = users_.conversation(ann, {&bob});
  ASSERT_TRUE(safety_number(bob, ann.name).is<E::SafetyNumber>());

  ann->send(C::ChangePassword{SecretText(std::string_view(ann.phrase)), SecretText(std::string_view("a long new password"))});
  ASSERT_FALSE(ann->next_as<E::PasswordChanged>().error.has_value());
  ann->next_as<E::Devices>();
  auto told = bob->wait_for<E::PeerKeyChanged>();
  EXPECT_EQ(told.username, ann.name);
  EXPECT_EQ(told.conversation_id, first);

  users_.started(ann, bob.name + ", " + carol.name);
  EXPECT_TRUE(takes_invitation(bob));
  auto bobs = safety_number(bob, ann.name);
  auto anns = safety_number(ann, bob.name);
  ASSERT_TRUE(bobs.is<E::SafetyNumber>() && anns.is<E::SafetyNumber>());
  EXPECT_EQ(bobs.as<E::SafetyNumber>()->safety_number, anns.as<E::SafetyNumber>()->safety_number);
}

TEST_F(PeerKeyTest, AKeyTheNodeSwappedInIsRefusedWithTheDeviceItCertified) {
  auto ann = users_.user("ann");
  auto bob = users_.user("bob");
  users_.conversation(ann, {&bob});
  ASSERT_TRUE(safety_number(bob, ann.name).is<E::SafetyNumber>());

  auto mallory = node_device_of(ann);
  users_.started(mallory, bob.name);
  // The Welcome from the swapped key is refused, and Bob is told Ann's key changed.
  bob->send(C::CheckInvites{});
  EXPECT_EQ(bob->wait_for<E::PeerKeyChanged>().username, ann.name);
  EXPECT_EQ(bob->wait_for<E::Notice>().text.id(), "gui-backend-spawn-backend-5");
  EXPECT_TRUE(safety_number(bob, ann.name).is<E::Error>());
  // A user link vouching for the swapped key by its fingerprint is refused as well.
  bob->send(C::OpenLink{node_->address() + "/u/" + ann.name + "#" + common::short_hex(node_identity().public_key())});
  EXPECT_TRUE(bob->next().is<E::Error>());
}

}  // namespace
}  // namespace tirna::backend::testing::account_tests
