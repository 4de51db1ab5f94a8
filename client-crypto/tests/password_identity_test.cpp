/*
 * The first tests derive a seed or an identity from a login name, a password and a 64-byte OPRF
 * output; the others run the exchange that yields such an output. There, create builds and blinds
 * an input from name and password, the node's key evaluates the blinded element, and finalize
 * turns the reply into the output. A reply must be finalized with the state it was made for, since
 * each state has its own blind.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/crypto/labels.hpp"
#include "tirna/crypto/oprf.hpp"
#include "tirna/platform/oprf/oprf.hpp"

namespace tirna::crypto {
namespace {

using common::as_bytes;
using testing::message_text;
using testing::to_hex;

// As long as the output of finalize, so the derivation can be tested without running the exchange.
const Bytes kOprfOutput(64, 0x42);

TEST(PasswordIdentity, SeedKnownAnswer) {
  // Written once from this implementation; a change here gives every account a new seed.
  auto seed = identity::derive_seed_from_password("alice", "correct horse battery", kOprfOutput);
  ASSERT_TRUE(seed);
  EXPECT_EQ(to_hex(*seed), "e84cd8c53c2257c18e71ea32cd24e72d6693460b773445190b1826d000532706");
}

// Names that differ only in case give different keys, so a caller has to pass the name in the same
// form every time.
TEST(PasswordIdentity, LoginNameIsNotFolded) {
  auto lower = identity::from_password("alice", "correct horse battery", kOprfOutput);
  auto upper = identity::from_password("Alice", "correct horse battery", kOprfOutput);
  ASSERT_TRUE(lower && upper);
  EXPECT_NE(lower->public_key(), upper->public_key());
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(text);
  return out;
}

struct PasswordCase {
  std::string password;
  bool accepted;
};

TEST(PasswordIdentity, CountsCharactersNotBytes) {
  // The limit is ten code points. Nine emoji make 36 bytes or 18 UTF-16 units and are still
  // refused, which rules out counting either of those.
  const PasswordCase cases[] = {
      {"123456789", false},
      {"1234567890", true},
      {repeat("\u0436", 10), true},       // 10 Cyrillic letters, 20 bytes
      {repeat("\U0001F600", 9), false},   // 9 characters, 36 bytes
  };
  for (const auto& c : cases) {
    auto result = identity::from_password("bob", c.password, kOprfOutput);
    ASSERT_EQ(result.has_value(), c.accepted) << c.password;
    if (!c.accepted) {
      EXPECT_EQ(result.error().text(), message_text("crypto-identity-from-password-1", {{"MIN_PASSWORD_LEN", "10"}}));
    }
  }
}

// The length field marks where the name ends. Without it, "ab" with "c" and "a" with "bc" would
// give the same input.
TEST(OprfInput, LaysOutLabelLengthNameAndPassword) {
  auto state = oprf::create(as_bytes("ab"), as_bytes("0123456789"));
  ASSERT_TRUE(state);
  Bytes expected(labels::kOprfInput.begin(), labels::kOprfInput.end());
  // The name's length, 2, as four big-endian bytes.
  for (std::uint8_t b : {0, 0, 0, 2}) expected.push_back(b);
  for (char c : std::string_view("ab0123456789")) expected.push_back(static_cast<std::uint8_t>(c));
  // A label of 20 bytes, 4 for the length, 2 for the name and 10 for the password.
  ASSERT_EQ(state->input.size(), 36u);
  EXPECT_TRUE(std::equal(state->input.begin(), state->input.end(), expected.begin()));
  auto swapped = oprf::create(as_bytes("0123456789"), as_bytes("ab"));
  ASSERT_TRUE(swapped);
  EXPECT_NE(to_hex(swapped->input), to_hex(state->input));
}

// Plays the node's side. Each test gets a new fixture, but the fixed seed gives them all the same
// key.
class OprfExchange : public ::testing::Test {
 protected:
  platform::oprf::KeyPair node_key = *platform::oprf::derive_key_pair(Bytes(32, 3), as_bytes("node"));
  Bytes evaluate(const oprf::OprfState& state) {
    return *platform::oprf::blind_evaluate(node_key.private_key, state.blinded);
  }
};

TEST_F(OprfExchange, FreshBlindsGiveTheSameOutput) {
  auto first = oprf::create(as_bytes("carol"), as_bytes("long enough password"));
  auto second = oprf::create(as_bytes("carol"), as_bytes("long enough password"));
  ASSERT_TRUE(first && second);
  // The blinds are random, so two requests for one password look different; finalize removes the
  // blind, and the outputs agree.
  EXPECT_NE(first->blinded, second->blinded);
  auto a = oprf::finalize(*first, evaluate(*first));
  auto b = oprf::finalize(*second, evaluate(*second));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(to_hex(*a), to_hex(*b));
}

TEST_F(OprfExchange, FinalizeIgnoresBytesAfterTheElementAndRefusesBadOnes) {
  auto state = oprf::create(as_bytes("carol"), as_bytes("long enough password"));
  ASSERT_TRUE(state);
  Bytes evaluated = evaluate(*state);
  Bytes longer = evaluated;
  longer.push_back(0xAB);
  EXPECT_EQ(to_hex(oprf::finalize(*state, longer).value()), to_hex(oprf::finalize(*state, evaluated).value()));

  const std::string expected = message_text("crypto-oprf-finalize-1", {{"e", "Failure to deserialize bytes"}});
  // One byte too short, then two values of the right length that are refused as elements.
  for (const Bytes& bad : {Bytes(evaluated.begin(), evaluated.begin() + 31), Bytes(32, 0), Bytes(32, 0xFF)}) {
    auto result = oprf::finalize(*state, bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), expected);
  }
}

TEST_F(OprfExchange, FinalizeRefusesAnInputTooLongForItsLengthField) {
  // One byte more than a two-byte length can express (65535). create still accepts it; the limit
  // shows only in finalize.
  auto state = oprf::create(as_bytes("carol"), Bytes(65536, 'p'));
  ASSERT_TRUE(state);
  auto result = oprf::finalize(*state, evaluate(*state));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            message_text("crypto-oprf-finalize-2", {{"e", platform::oprf::kInputLengthError}}));
}

}  // namespace
}  // namespace tirna::crypto
