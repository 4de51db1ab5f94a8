// Password sign-in against the test node's OPRF endpoint.

#include <gtest/gtest.h>

#include "net_test_support.hpp"
#include "tirna/core/net/password_identity.hpp"
#include "tirna/crypto/oprf.hpp"
#include "tirna/platform/oprf/oprf.hpp"

namespace tirna::core::net_tests {
namespace {

using testing::message;

// Signs in as "alice" through password_identity and compares the outcome with a derivation done by
// hand. A password goes through blinding, evaluation by the node with its key, finalizing and the
// making of an identity; the tests follow that path, then break it with a short password and with
// canned replies. Each test gets its own node from NodeTest, so the recorded requests belong to
// that test alone.
class NetPassword : public testing::NodeTest {
 protected:
  common::Result<crypto::Identity> sign_in(std::string_view password) {
    return run(password_identity(api_, "alice", password));
  }
};

TEST_F(NetPassword, GivesTheIdentityOfTheLocalDerivationWithTheNodesKey) {
  auto remote = sign_in("correct horse battery");
  ASSERT_TRUE(remote) << remote.error().text();
  auto again = sign_in("correct horse battery");
  ASSERT_TRUE(again);
  // The identity must depend on the name, the password and the node's key, not on the blinding of
  // one run, or a second sign-in would yield another account key.
  EXPECT_EQ(remote->public_key(), again->public_key());

  // The same steps without the network: blind, evaluate with the node's own key, finalize, derive.
  // State from create is needed again by finalize, which has to undo the blinding.
  auto state = crypto::oprf::create(common::as_bytes("alice"), common::as_bytes("correct horse battery"));
  ASSERT_TRUE(state);
  auto evaluated = platform::oprf::blind_evaluate(node_.oprf_key(), state->blinded);
  ASSERT_TRUE(evaluated);
  auto output = crypto::oprf::finalize(*state, *evaluated);
  ASSERT_TRUE(output);
  auto local = crypto::identity::from_password("alice", "correct horse battery", *output);
  ASSERT_TRUE(local);
  EXPECT_EQ(remote->public_key(), local->public_key());

  const auto sent = nlohmann::json::parse(node_.last_request("/v1/identity/oprf")->body);
  EXPECT_EQ(sent["username"], "alice");
  // Padded base64 turns 32 bytes into 11 groups of 4, which is 44 characters.
  EXPECT_EQ(sent["blinded"].get<std::string>().size(), 44u);
  EXPECT_FALSE(node_.last_request("/v1/identity/oprf")->header("Authorization"));
}

TEST_F(NetPassword, AShortPasswordSendsNothing) {
  // Nine characters, one below the minimum of 10 that the message names.
  auto short_one = sign_in("123456789");
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error().text(), message("core-password-identity-1", {{"tirna_client_crypto", "10"}}));
  EXPECT_TRUE(node_.requests().empty());
}

TEST_F(NetPassword, BadRepliesFailWithTheirOwnErrors) {
  // Each failure is the named step's own error, passed on unchanged.
  const std::vector<std::pair<testnode::Reply, std::string>> cases = {
      {{.status = 200, .body = R"({"evaluated":"AAAA"})"},
       message("crypto-oprf-finalize-1", {{"e", "Failure to deserialize bytes"}})},
      {{.status = 200, .body = R"({"evaluated":"AAAA!"})"}, message("core-from-b64-1", {{"e", ""}})},
      {{.status = 429, .body = R"({"code":"password_attempts","retry_after":120})"},
       message("core-check-status-3", {{"minutes", "2"}})},
  };
  for (const auto& [reply, expected] : cases) {
    node_.set_reply("/v1/identity/oprf", reply);
    auto failed = sign_in("correct horse battery");
    ASSERT_FALSE(failed) << expected;
    // The start alone is compared, because the decoding case leaves its argument empty and the
    // real text may go on with a detail.
    EXPECT_TRUE(failed.error().text().starts_with(expected)) << failed.error().text();
  }
  // Replies that aren't JSON or lack the evaluated field must fail too, with no particular text
  // required.
  for (const char* body : {"not json", R"({"other":1})"}) {
    node_.set_reply("/v1/identity/oprf", {.status = 200, .body = body});
    EXPECT_FALSE(sign_in("correct horse battery")) << body;
  }
}

}  // namespace
}  // namespace tirna::core::net_tests
