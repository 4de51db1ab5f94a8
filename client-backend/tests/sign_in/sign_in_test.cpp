// The login screen's commands against the test node, through BackendHandle only: the events of a
// successful sign-in in their order, the failures and what they leave in the profile.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "backend_test_support.hpp"
#include "shared_node_test.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing::sign_in_tests {
namespace {

using C = BackendCommand;

// Each test names its profiles as folders below one temporary folder. What a sign-in left behind
// is read straight from the disk, not from what the events say.
class SignInTest : public SharedNodeTest {
 protected:

  std::filesystem::path profile(std::string_view name) const { return folder_.path() / name; }

  // The profile's stored account key; none when there is none (or no store at all).
  std::optional<common::Bytes> stored_key(std::string_view name) {
    if (!std::filesystem::exists(profile(name) / "store.sqlite")) return std::nullopt;
    // The store's calls are asynchronous and are run to their end here. A store that cannot be
    // read throws, so it is not mistaken for one without a key.
    auto store = runtime_.block_on(core::Store::open(profile(name) / "store.sqlite"));
    if (!store) throw std::runtime_error(store.error().text());
    auto key = runtime_.block_on(store->kv_get(crypto::kLoginSigningKey));
    if (!key) throw std::runtime_error(key.error().text());
    // Two layers: the result of reading, checked above, and inside it the key, which may be
    // absent.
    return *key;
  }

  C::LoginWithSecret with_secret(SecretKind kind, std::string_view secret, std::string name, std::string folder) const {
    return {.kind = kind,
            .secret = SecretText(secret),
            .node_address = node_->address(),
            .profile_dir = profile(folder),
            .username = std::move(name),
            .invite = std::nullopt};
  }
  C::Register registration(std::string name, std::string folder) const {
    return {.node_address = node_->address(), .profile_dir = profile(folder), .username = std::move(name),
            .invite = std::nullopt};
  }

  TempFolder folder_;
  // Used only to read the store in stored_key. It is declared after the folder and so destroyed
  // before it, which means it has ended when the files are removed.
  platform::async::Runtime runtime_{2};
};


// Splits at any run of white space, so leading or doubled spaces add no words and an empty text
// has none.
std::size_t word_count(std::string_view text) {
  std::istringstream words{std::string(text)};
  std::size_t count = 0;
  for (std::string word; words >> word;) ++count;
  return count;
}

// One account is reached in three ways: by registering, by the key stored in its profile, and by
// the recovery phrase in an empty profile. The user id has to be the same each time.
TEST_F(SignInTest, RegisterThenLoginWithTheStoredKeyFromTheSameProfile) {
  std::string phrase;
  common::Uuid user_id;
  {
    // The block ends this window before the profile's store is read and before a second window
    // signs in from the same folder.
    RecordingWindow window;
    // The name is trimmed and put in lower case: "  Dora " becomes "dora", as "DORA" does at the
    // login below.
    window.send(registration("  Dora ", "dora"));
    auto registered = window.next_as<BackendEvent::Registered>();
    EXPECT_EQ(registered.username, "dora");
    EXPECT_EQ(registered.address, "dora@testnode");
    EXPECT_TRUE(registered.conversations.empty());
    EXPECT_EQ(word_count(registered.recovery_phrase), 24u);
    // Copied out because the phrase is needed after this event and its window are gone.
    phrase.assign(registered.recovery_phrase.begin(), registered.recovery_phrase.end());
    user_id = registered.user_id;
    // A new account: no display name event, an empty server list, no unencrypted calls, no
    // history offer.
    EXPECT_TRUE(window.next_as<BackendEvent::Servers>().servers.empty());
    EXPECT_TRUE(window.next_as<BackendEvent::VoiceUnencryptedConversations>().conversation_ids.empty());
    window.send(marker_command());
    EXPECT_TRUE(is_marker_answer(window.next()));
  }
  ASSERT_TRUE(stored_key("dora").has_value());

  RecordingWindow window;
  window.send(C::Login{node_->address(), profile("dora"), "DORA"});
  auto logged_in = window.next_as<BackendEvent::LoggedIn>();
  EXPECT_EQ(logged_in.username, "dora");
  EXPECT_EQ(logged_in.user_id, user_id);
  // A login reports the display name even when there is none, unlike the registration above.
  EXPECT_FALSE(window.next_as<BackendEvent::MyDisplayName>().display_name.has_value());
  window.next_as<BackendEvent::Servers>();
  window.next_as<BackendEvent::VoiceUnencryptedConversations>();

  // The recovery phrase restores the account in another profile.
  window.send(with_secret(SecretKind::phrase, phrase, "dora", "dora-restored"));
  EXPECT_EQ(window.wait_for<BackendEvent::LoggedIn>().user_id, user_id);
  // The key was asserted to exist earlier, so this cannot pass by comparing two missing ones. The
  // phrase alone gives back the same key.
  EXPECT_EQ(stored_key("dora-restored"), stored_key("dora"));
}

// The name is refused once by the node, as taken, and once for its length: "ab" has two characters
// where three are needed. Neither may create the profile folder.
TEST_F(SignInTest, ARefusedRegistrationLeavesNoProfile) {
  RecordingWindow window;
  window.send(registration("erin", "erin"));
  window.next_as<BackendEvent::Registered>();
  window.send(registration("erin", "erin-again"));
  window.wait_for<BackendEvent::UsernameTaken>();
  EXPECT_FALSE(std::filesystem::exists(profile("erin-again")));

  window.send(registration("ab", "too-short"));
  auto refused = window.wait_for<BackendEvent::LoginFailed>();
  EXPECT_EQ(english(refused.message), "The name is too short — at least 3 characters are needed");
  EXPECT_FALSE(std::filesystem::exists(profile("too-short")));
}

// A sign-in that the node refuses or never answers, into a profile not on disk yet, leaves
// nothing there: no folder, no store, no key.
TEST_F(SignInTest, AFailedSignInIntoANewProfileLeavesNothingOnDisk) {
  RecordingWindow window;
  window.send(registration("gwen", "gwen"));
  const auto registered = window.next_as<BackendEvent::Registered>();
  const std::string phrase(registered.recovery_phrase.begin(), registered.recovery_phrase.end());
  // A local port where nothing is expected to listen, so the connection fails and no answer comes.
  const std::string unanswered = "http://127.0.0.1:1";
  // Takes the command by value and changes only its address, so the rest stays as with_secret made
  // it.
  const auto at = [&](C::LoginWithSecret command, const std::string& address) {
    command.node_address = address;
    return command;
  };
  struct Case {
    const char* what;
    BackendCommand command;
    // Kept beside the command, since the folder is looked up again after the command has run.
    std::string folder;
  };
  // The first three reach a working node and fail over the name, the password or the missing key.
  // The other four have the address nobody answers; the phrase among them is a valid one, so only
  // the address can be the cause.
  const std::vector<Case> cases{
      {"a taken name", registration("gwen", "taken"), "taken"},
      {"a password of no account", with_secret(SecretKind::password, "not anyone's password", "gwen", "wrong"), "wrong"},
      {"a key login with no key", C::Login{node_->address(), profile("keyless"), "gwen"}, "keyless"},
      {"a registration nobody answers", C::Register{unanswered, profile("r"), "nina", std::nullopt}, "r"},
      {"a password nobody answers", at(with_secret(SecretKind::password, "a long enough one", "nina", "p"), unanswered),
       "p"},
      {"a phrase nobody answers", at(with_secret(SecretKind::phrase, phrase, "gwen", "f"), unanswered), "f"},
      {"a key login nobody answers", C::Login{unanswered, profile("k"), "nina"}, "k"},
  };
  for (const Case& tried : cases) {
    window.send(tried.command);
    // Which of the two events ends an attempt depends on the case, so either one is accepted. The
    // folder is looked at only after it.
    window.wait_until([](const BackendEvent& event) {
      return event.is<BackendEvent::UsernameTaken>() || event.is<BackendEvent::LoginFailed>();
    });
    EXPECT_FALSE(std::filesystem::exists(profile(tried.folder))) << tried.what;
  }
}

// A failed attempt must not overwrite the key of a profile in use, or the next login with the
// stored key would fail.
TEST_F(SignInTest, AMistypedPasswordOrPhraseLeavesTheStoredKeyAsItWas) {
  RecordingWindow window;
  // No registration comes before this: a password sign-in with a free name succeeds and stores a
  // key. That key is what the failed attempts are compared with.
  window.send(with_secret(SecretKind::password, "correct horse battery", "frank", "frank"));
  const auto user_id = window.next_as<BackendEvent::LoggedIn>().user_id;
  const auto key = stored_key("frank");
  ASSERT_TRUE(key.has_value());

  window.send(with_secret(SecretKind::password, "incorrect horse battery", "frank", "frank"));
  window.wait_until([](const BackendEvent& event) {
    return event.is<BackendEvent::UsernameTaken>() || event.is<BackendEvent::LoginFailed>();
  });
  EXPECT_EQ(stored_key("frank"), key);

  // Twelve words, where a registration gives 24. They are turned down with a message of the
  // identity code, and the stored key stays.
  window.send(with_secret(SecretKind::phrase, "abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                              "abandon abandon about",
                          "frank", "frank"));
  auto twelve = window.wait_for<BackendEvent::LoginFailed>();
  EXPECT_EQ(twelve.message.id(), "crypto-identity-from-mnemonic-2");
  EXPECT_EQ(stored_key("frank"), key);

  // The right password still leads to the same account after both failures.
  window.send(with_secret(SecretKind::password, "correct horse battery", "frank", "frank"));
  EXPECT_EQ(window.wait_for<BackendEvent::LoggedIn>().user_id, user_id);
}

// Uploading key packages is a step after the sign-in itself. Its failure is reported once, behind
// the usual events, and does not undo the session.
TEST_F(SignInTest, AFailedKeyRefreshLeavesTheUserSignedInWithOneError) {
  // Set before the registration, because the packages are sent as part of it.
  node_->add_fault("/v1/key_packages", testnode::Fault::refuse(500, "{}"));
  RecordingWindow window;
  window.send(registration("hugo", "hugo"));
  window.next_as<BackendEvent::Registered>();
  window.next_as<BackendEvent::Servers>();
  window.next_as<BackendEvent::VoiceUnencryptedConversations>();
  auto error = window.next_as<BackendEvent::Error>();
  EXPECT_EQ(error.text.id(), "gui-backend-spawn-backend-2");
  EXPECT_TRUE(english(error.text).starts_with("could not refresh keys for new conversations: "));
  // Still signed in: a command that needs the session is answered, not dropped.
  window.send(C::RefreshServers{});
  window.next_as<BackendEvent::Servers>();
}

}  // namespace
}  // namespace tirna::backend::testing::sign_in_tests
