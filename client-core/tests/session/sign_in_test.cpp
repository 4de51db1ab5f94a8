// Sign-in completion against the test node: the node's name, registration only when needed, the
// device id and its history offer, the replacement of a disconnected device, and the device name.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <nlohmann/json.hpp>

#include "session_test_support.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/crypto/device_cert.hpp"

namespace tirna::core::session_tests {
namespace {

using nlohmann::json;
using testing::count_requests;
using testing::message;

class SignIn : public testing::SessionTest {
 protected:
  // Keeps two cases apart that the tests rely on: nullopt for a key that was never written, and
  // empty bytes for a key that holds an empty value. A failed read also gives nullopt, but marks
  // the test as failed.
  std::optional<common::Bytes> entry(const Store& store, std::string_view key) {
    auto value = run(store.kv_get(key));
    EXPECT_TRUE(value) << value.error().text();
    return value ? *value : std::nullopt;
  }
  void put(const Store& store, std::string_view key, common::ByteView value) {
    auto written = run(store.kv_put(key, value));
    ASSERT_TRUE(written) << written.error().text();
  }
  common::Uuid device_id_in(const Store& store) {
    const auto bytes = entry(store, "device_id");
    common::Uuid::Octets octets{};
    // The size is checked twice because EXPECT does not stop the function, and copying a longer
    // value would write past the 16 octets.
    EXPECT_TRUE(bytes && bytes->size() == 16);
    if (bytes && bytes->size() == 16) std::copy(bytes->begin(), bytes->end(), octets.begin());
    return common::Uuid(octets);
  }
  // The device id of every device registration so far, oldest first.
  std::vector<std::string> registered_ids() const {
    std::vector<std::string> ids;
    // Posts that the node refused are included, which lets a test see the id used in each attempt.
    for (const auto& seen : node_.requests()) {
      if (seen.method == "POST" && seen.target == "/v1/devices") ids.push_back(json::parse(seen.body)["device_id"]);
    }
    return ids;
  }
  // Removes the device on the node only. The local store keeps its device id and MLS keys, so the
  // next sign-in offers an id that the node no longer accepts.
  void disconnect(Session& session) {
    auto done = run(authed_request(session, [&](const NodeApi& api, std::string_view token) {
      return delete_device(api, token, session.device_id());
    }));
    ASSERT_TRUE(done) << done.error().text();
  }
};

TEST_F(SignIn, ANodeWithoutANameFailsBeforeAnyMlsStateIsMade) {
  // The JSON is left open on purpose: one case closes it with an empty server_name, the other
  // without the field.
  const std::string info = R"({"name":"n","version":"1","min_client_version":"0.1.0","install_url":"")";
  node_.set_reply("/v1/info", {.body = info + R"(,"server_name":""})"});
  const Store store = open_store("ann");
  auto empty = sign_in("ann", store, "ann", testing::identity_of(1));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), message("core-node-home-1"));
  // The credential identity contains the node's name, so MLS state made before the name is known
  // would be bound to a wrong address. The missing signer key shows that none was made.
  EXPECT_FALSE(entry(store, "mls_signer_pubkey"));

  node_.set_reply("/v1/info", {.body = info + "}"});
  auto missing = sign_in("ann", store, "ann", testing::identity_of(1));
  ASSERT_FALSE(missing);
  // The name of the missing field is looked for in the whole error chain, since the outer text
  // need not contain it.
  EXPECT_NE(missing.error().chain_text().find("server_name"), std::string::npos) << missing.error().chain_text();
  EXPECT_EQ(count_requests(node_, "/v1/identity/register"), 0u);
}

TEST_F(SignIn, AFirstSignInRegistersTheAccountAndANewDeviceWithItsHistoryOffer) {
  const Store store = open_store("ann");
  auto session = sign_in("ann", store, "ann", testing::identity_of(1));
  ASSERT_TRUE(session) << session.error().text();

  const auto registration = node_.last_request("/v1/identity/register");
  ASSERT_TRUE(registration);
  // Comparing with dump() works because nlohmann::json writes object keys in sorted order. It also
  // pins that a missing invite is sent as null and not left out.
  EXPECT_EQ(registration->body, json({{"identity_pubkey", to_b64(testing::identity_of(1).public_key())},
                                      {"invite", nullptr},
                                      {"username", "ann"}})
                                    .dump());
  // The account does not exist yet, so there is no token to send.
  EXPECT_FALSE(registration->header("Authorization"));
  EXPECT_EQ((*session)->user_id(), node_.user_id("ann"));
  EXPECT_EQ((*session)->device_id(), device_id_in(store));
  EXPECT_EQ((*session)->server_name(), "testnode");
  EXPECT_EQ((*session)->files_dir(), profile_path("ann") / "files");
  EXPECT_EQ(entry(store, "history_offer"), common::Bytes{0x01});

  // The device is registered with a certificate the account's key made over its MLS key.
  const auto device = json::parse(node_.last_request("/v1/devices")->body);
  EXPECT_EQ(device["device_id"], (*session)->device_id().to_string());
  EXPECT_EQ(device["name"], default_device_name());
  EXPECT_TRUE(crypto::verify_device_cert(testing::identity_of(1).public_key(), common::as_bytes("ann@testnode"),
                                         *from_b64(device["signature_pubkey"].get<std::string>()),
                                         *from_b64(device["cert"].get<std::string>())));
  // The key sent to the node has to be the signer key kept in the store. Otherwise the certificate
  // would cover a key that this device does not sign with.
  EXPECT_EQ(*from_b64(device["signature_pubkey"].get<std::string>()), *entry(store, "mls_signer_pubkey"));
}

TEST_F(SignIn, ASecondSignInKeepsTheDeviceAndRegistersNoAccount) {
  ASSERT_TRUE(sign_in("ann", "ann", testing::identity_of(1)));
  const Store store = open_store("ann");
  const common::Uuid first = device_id_in(store);
  // An empty value stands for an offer already dealt with. Had the second sign-in treated the
  // device as new, it would have written 0x01 again.
  put(store, "history_offer", {});

  auto again = sign_in("ann", store, "ann", testing::identity_of(1), false);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ((*again)->device_id(), first);
  EXPECT_EQ(count_requests(node_, "/v1/identity/register"), 1u);
  // The device is posted at every sign-in, under the same id, while the account is registered
  // once.
  EXPECT_EQ(count_requests(node_, "/v1/devices"), 2u);
  EXPECT_EQ(entry(store, "history_offer"), common::Bytes{});
}

TEST_F(SignIn, ANameHeldByAnotherKeyOrAnUnreachableLookupLeadsToARegistrationAttempt) {
  ASSERT_TRUE(sign_in("ann", "ann", testing::identity_of(1)));
  // The second profile has its own store and another key, so the name is found but does not match.
  // Registration is tried and refused, and the challenge count stays at 1 because sign-in never
  // gets as far as logging in.
  auto other_key = sign_in("other", "ann", testing::identity_of(2));
  ASSERT_FALSE(other_key);
  EXPECT_EQ(count_requests(node_, "/v1/identity/register"), 2u);
  EXPECT_EQ(count_requests(node_, "/v1/identity/challenge"), 1u);

  // The lookup fails, the registration is refused as taken, and the sign-in ends there.
  node_.set_reply("/v1/identity/pubkey", {.status = 500, .body = "down", .times = 1});
  ASSERT_FALSE(sign_in("ann", "ann", testing::identity_of(1)));
  EXPECT_EQ(count_requests(node_, "/v1/identity/register"), 3u);
}

TEST_F(SignIn, AStoredDeviceIdOfAnotherLengthEndsSignIn) {
  // An id has 16 bytes, so 15 and 17 are the nearest wrong lengths. Length 0 shows that an entry
  // that is present but empty is an error too, and is not taken as a first sign-in. The stored
  // value is left as it was.
  for (std::size_t length : {15u, 17u, 0u}) {
    SCOPED_TRACE(length);
    const Store store = open_store("ann" + std::to_string(length));
    put(store, "device_id", common::Bytes(length, 0x11));
    auto session = sign_in("ann" + std::to_string(length), store, "ann", testing::identity_of(1));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().text(), message("core-finish-connect-2", {{"length", std::to_string(length)}}));
    EXPECT_EQ(entry(store, "device_id")->size(), length);
  }
  EXPECT_EQ(count_requests(node_, "/v1/devices"), 0u);
}

TEST_F(SignIn, ADisconnectedDeviceIsReplacedOnlyAfterTheSecretWasTyped) {
  const Store store = open_store("ann");
  auto first = sign_in("ann", store, "ann", testing::identity_of(1));
  ASSERT_TRUE(first) << first.error().text();
  const common::Uuid old_id = (*first)->device_id();
  const auto old_signer = entry(store, "mls_signer_pubkey");
  disconnect(**first);
  // Clearing the offer first makes the later 0x01 meaningful: it can only come from the
  // replacement. The transfer request is filled for the same reason and must end up empty.
  put(store, "history_offer", {});
  put(store, "history_transfer_request", common::as_bytes(R"({"pending":1})"));

  // With a saved identity the sign-in stops and changes nothing, so a device that was disconnected
  // cannot return by itself.
  auto saved_identity = sign_in("ann", store, "ann", testing::identity_of(1), false);
  ASSERT_FALSE(saved_identity);
  EXPECT_EQ(saved_identity.error().text(), message("core-finish-connect-1"));
  EXPECT_EQ(device_id_in(store), old_id);
  EXPECT_EQ(entry(store, "history_offer"), common::Bytes{});

  auto typed = sign_in("ann", store, "ann", testing::identity_of(1), true);
  ASSERT_TRUE(typed) << typed.error().text();
  // A replacement is a new device in full: another id, another MLS signer key and a fresh history
  // offer.
  EXPECT_NE((*typed)->device_id(), old_id);
  EXPECT_EQ(device_id_in(store), (*typed)->device_id());
  EXPECT_EQ(entry(store, "history_offer"), common::Bytes{0x01});
  EXPECT_EQ(entry(store, "history_transfer_request"), common::Bytes{});
  EXPECT_NE(entry(store, "mls_signer_pubkey"), old_signer);
}

TEST_F(SignIn, ARevocationAnswerReplacesTheDeviceAtMostOnceAndOnlyAfterTheSecretWasTyped) {
  ASSERT_TRUE(sign_in("ann", "ann", testing::identity_of(1)));
  const Store store = open_store("ann");
  const std::vector<std::pair<int, std::string>> answers = {{403, R"({"code":"device_revoked"})"},
                                                            {409, R"({"code":"device_conflict"})"}};
  for (const auto& [status, body] : answers) {
    // The reply has no limit on its uses, so the post made after a replacement is refused as well.
    // That is what shows that the replacement is not repeated.
    node_.set_reply("/v1/devices", {.status = status, .body = body});
    for (const bool secret_entered : {false, true}) {
      SCOPED_TRACE(body + (secret_entered ? " after the secret" : " with the saved identity"));
      // Read anew in each round, because a round with the secret leaves a different id in the
      // store. The 409 rounds therefore start from the id that the 403 rounds stored.
      const common::Uuid before = device_id_in(store);
      const auto posted = count_requests(node_, "/v1/devices");
      auto session = sign_in("ann", store, "ann", testing::identity_of(1), secret_entered);
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error().text(), message("core-finish-connect-1"));
      // With the secret: the first answer replaces the device, the second one ends sign-in.
      EXPECT_EQ(count_requests(node_, "/v1/devices"), posted + (secret_entered ? 2 : 1));
      const auto ids = registered_ids();
      if (secret_entered) {
        // With the secret, the last two posts are the old id and then its replacement. The
        // replacement stays in the store even though it was refused too.
        EXPECT_EQ(ids[ids.size() - 2], before.to_string());
        EXPECT_EQ(ids.back(), device_id_in(store).to_string());
        EXPECT_NE(ids.back(), before.to_string());
      } else {
        EXPECT_EQ(ids.back(), before.to_string());
        EXPECT_EQ(device_id_in(store), before);
      }
    }
  }

  // Another refusal is returned as it is, without a replacement.
  node_.set_reply("/v1/devices", {.status = 400, .body = R"({"code":"bad_cert"})"});
  // The secret counts as typed here, so the unchanged id shows that the kind of refusal decides,
  // not the flag alone.
  const common::Uuid before = device_id_in(store);
  auto refused = sign_in("ann", store, "ann", testing::identity_of(1), true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_http_status(refused.error(), 400));
  EXPECT_EQ(device_id_in(store), before);
}

TEST_F(SignIn, TheNodesNameWithUpperCaseLettersGivesALowerCaseCredentialHost) {
  testnode::TestNode upper({.server_name = "TestNode"});
  // The address is given with a slash at its end, and sign-in has to work with it all the same.
  // The fixture's own node is not used, as its name has no upper-case letters.
  auto session = run(finish_connect({.node_address = upper.address() + "/",
                                     .profile_folder = profile_path("ann"),
                                     .username = "ann",
                                     .identity = testing::identity_of(1),
                                     .store = open_store("ann"),
                                     .invite = std::string("code-1"),
                                     .secret_entered = false}));
  // Registration is open, so the invite is sent and ignored.
  ASSERT_TRUE(session) << session.error().text();
  EXPECT_EQ(json::parse(upper.last_request("/v1/identity/register")->body)["invite"], "code-1");
  EXPECT_EQ((*session)->server_name(), "TestNode");
  // The session keeps the name as the node writes it, while the address and the MLS credential use
  // lower case. Both have to agree, or the same user would appear under two identities.
  EXPECT_EQ(user_address_text_of(**session), "ann@testnode");
  auto held = run((*session)->lock_mls());
  ASSERT_TRUE(held);
  EXPECT_EQ(common::as_text((*session)->mls(*held).credential.identity), "ann@testnode");
}

// Sets or clears environment variables for one test, and puts them back.
class Environment {
 public:
  void set(const char* name, const char* value) {
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned. A variable that was not set is saved as nullopt, so that it is removed again and
    // not left empty.
    if (const char* old = std::getenv(name)) {
      saved_.emplace_back(name, std::string(old));
    } else {
      saved_.emplace_back(name, std::nullopt);
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    // Goes backwards so that a name set twice ends with its oldest value. If A was "1" and is set
    // to "2" and then "3", the saved values are "1" and "2"; restoring "2" first and "1" last
    // leaves "1".
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DefaultDeviceName, ComesFromTheEnvironmentThenTheHostName) {
  std::array<char, HOST_NAME_MAX + 1> host{};
  // One byte less than the buffer is offered, so the last byte stays zero and data() is a
  // terminated string even for the longest host name.
  ASSERT_EQ(::gethostname(host.data(), host.size() - 1), 0);
  struct Case {
    const char* computer;
    const char* hostname;
    std::string expected;
  };
  // An unset variable passes the choice on to the next source, but an empty one ends it: an empty
  // COMPUTERNAME gives "linux" although HOSTNAME is "box". Bytes that are not valid UTF-8 are
  // passed over like an unset variable. With both unset, the system's host name is used.
  const std::vector<Case> cases = {
      {"DESKTOP-1", "box", "DESKTOP-1 (linux)"},
      {"", "box", "linux"},
      {nullptr, "box", "box (linux)"},
      {nullptr, "", "linux"},
      {"\xff\xfe", "box", "box (linux)"},
      {nullptr, nullptr, std::string(host.data()) + " (linux)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.expected);
    // Declared inside the loop, so each row's variables are put back before the next row starts.
    Environment environment;
    environment.set("COMPUTERNAME", row.computer);
    environment.set("HOSTNAME", row.hostname);
    EXPECT_EQ(default_device_name(), row.expected);
  }
}

}  // namespace
}  // namespace tirna::core::session_tests
