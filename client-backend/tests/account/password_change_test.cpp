// Changing the password through BackendHandle against the test node: the new password signs in on
// every device and the old secret no longer does, and no failure between the node and the
// profile's store leaves the profile unable to sign in.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend_test_support.hpp"
#include "shared_node_test.hpp"
#include "signed_in_user.hpp"
#include "tirna/testnode/fault.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing::account_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;
using testnode::Fault;

constexpr std::string_view kNewPassword = "a long new password";
constexpr std::string_view kChangePath = "/v1/identity/change_key";

class PasswordChangeTest : public SharedNodeTest {
 protected:

  // The outcome's error; what follows it (the device list, when it can be read) is taken too.
  static std::optional<ShownText> change(SignedInUser& user, std::string_view current, std::string_view fresh) {
    user->send(C::ChangePassword{SecretText(current), SecretText(fresh)});
    auto outcome = user->next_as<E::PasswordChanged>();
    settle(*user);
    return outcome.error;
  }

  // A sign-in with the profile's stored key, in a backend of its own.
  static BackendEvent sign_in_stored(SignedInUser& user) {
    user.window->close();
    user.window = std::make_unique<RecordingWindow>();
    user->send(C::Login{node_->address(), user.profile, user.name});
    return user->next();
  }

  static BackendEvent sign_in_with(RecordingWindow& window, const std::filesystem::path& profile, const std::string& name,
                                   SecretKind kind, std::string_view secret) {
    window.send(C::LoginWithSecret{.kind = kind,
                                   .secret = SecretText(secret),
                                   .node_address = node_->address(),
                                   .profile_dir = profile,
                                   .username = name,
                                   .invite = std::nullopt});
    return window.next();
  }

  std::size_t change_requests() const {
    std::size_t count = 0;
    for (const auto& request : node_->requests()) count += request.target == kChangePath ? 1 : 0;
    return count;
  }

  TempFolder folder_;
  NodeUsers users_{*node_, folder_.path()};
};

TEST_F(PasswordChangeTest, TheNewPasswordSignsInEverywhereAndTheOldSecretNoLonger) {
  auto ann = users_.user("ann");
  auto phone = users_.device_of(ann);
  EXPECT_EQ(change(ann, ann.phrase, kNewPassword), std::nullopt);

  auto same = change(ann, kNewPassword, kNewPassword);
  ASSERT_TRUE(same && same->cause());
  EXPECT_EQ(same->cause()->id(), "core-change-password-1");

  RecordingWindow stranger;
  auto old_secret = sign_in_with(stranger, folder_.path() / "old", ann.name, SecretKind::phrase, ann.phrase);
  EXPECT_FALSE(old_secret.is<E::LoggedIn>());

  auto other_device = sign_in_with(*phone, phone.profile, ann.name, SecretKind::password, kNewPassword);
  EXPECT_TRUE(other_device.is<E::LoggedIn>()) << RecordingWindow::describe(other_device);
  auto stored = sign_in_stored(ann);
  EXPECT_TRUE(stored.is<E::LoggedIn>()) << RecordingWindow::describe(stored);
}

TEST_F(PasswordChangeTest, ATooShortPasswordNeverReachesTheNode) {
  auto ann = users_.user("ann");
  const std::size_t before = change_requests();
  ann->send(C::ChangePassword{SecretText(std::string_view(ann.phrase)), SecretText(std::string_view("short"))});
  auto refused = ann->next_as<E::PasswordChanged>().error;
  ASSERT_TRUE(refused && refused->cause());
  EXPECT_EQ(refused->cause()->id(), "core-password-identity-1");
  EXPECT_EQ(ann->next_as<E::Devices>().devices.size(), 1u);
  EXPECT_EQ(change_requests(), before);
}

TEST_F(PasswordChangeTest, AnUnauthorizedFirstRequestIsSentOnceMoreAfterSigningInAgain) {
  auto ann = users_.user("ann");
  node_->add_fault(std::string(kChangePath), Fault::unauthorized());
  const std::size_t before = change_requests();
  EXPECT_EQ(change(ann, ann.phrase, kNewPassword), std::nullopt);
  EXPECT_EQ(change_requests(), before + 2);
  EXPECT_TRUE(sign_in_stored(ann).is<E::LoggedIn>());
}

// The node took the change but its answer never came: the session asks the node which key it
// holds and carries on with the new one.
TEST_F(PasswordChangeTest, AChangeWhoseAnswerWasLostStands) {
  auto ann = users_.user("ann");
  node_->add_fault(std::string(kChangePath), Fault::answer_lost());
  EXPECT_EQ(change(ann, ann.phrase, kNewPassword), std::nullopt);
  ann->send(C::LoadDevices{});
  EXPECT_EQ(ann->next_as<E::Devices>().devices.size(), 1u);
  auto stored = sign_in_stored(ann);
  EXPECT_TRUE(stored.is<E::LoggedIn>()) << RecordingWindow::describe(stored);
}

// The node took the change, and neither its answer nor the key it holds could be read (as when
// the program ends in between): the next sign-in finds the new key pending and uses it.
TEST_F(PasswordChangeTest, APendingKeyTheNodeTookSignsInNextTime) {
  auto ann = users_.user("ann");
  node_->add_fault(std::string(kChangePath), Fault::answer_lost());
  node_->add_fault("/v1/identity/pubkey", Fault::refuse(503, R"({"code":"unavailable"})"));
  EXPECT_TRUE(change(ann, ann.phrase, kNewPassword).has_value());
  for (int time = 0; time < 2; ++time) {
    auto stored = sign_in_stored(ann);
    EXPECT_TRUE(stored.is<E::LoggedIn>()) << time << ": " << RecordingWindow::describe(stored);
  }
}

TEST_F(PasswordChangeTest, AChangeTheNodeDidNotTakeKeepsTheOldKey) {
  struct Case {
    const char* what;
    Fault fault;
  };
  for (const Case& c : {Case{"refused", Fault::refuse(403, R"({"code":"bad_signature"})")},
                        Case{"never reached the route", Fault::dropped()}}) {
    auto ann = users_.user("ann");
    node_->add_fault(std::string(kChangePath), c.fault);
    EXPECT_TRUE(change(ann, ann.phrase, kNewPassword).has_value()) << c.what;
    auto stored = sign_in_stored(ann);
    EXPECT_TRUE(stored.is<E::LoggedIn>()) << c.what << ": " << RecordingWindow::describe(stored);
    RecordingWindow stranger;
    auto new_password = sign_in_with(stranger, folder_.path() / (ann.name + "-new"), ann.name, SecretKind::password,
                                     kNewPassword);
    EXPECT_FALSE(new_password.is<E::LoggedIn>()) << c.what;
    node_->clear_faults();
  }
}

}  // namespace
}  // namespace tirna::backend::testing::account_tests
