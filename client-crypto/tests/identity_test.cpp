/*
 * Checks how an identity is derived from a 32-byte seed, kept in a key-value store and written as
 * a word phrase. The store tests run against an in-memory store that counts writes and can be told
 * to fail, so they can show when nothing was written. The phrase tests go from seed to phrase and
 * back, and compare public keys to decide whether two identities are the same.
 */
#include "tirna/crypto/identity.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "test_support.hpp"

namespace tirna::crypto {
namespace {

using testing::from_hex;
using testing::MemoryKvStore;
using testing::message_text;
using testing::run;
using testing::to_hex;

// Passes a fixed length of 32, so the seed must hold at least that many bytes.
Identity identity_of(const Bytes& seed) { return Identity::from_seed(Seed(seed.data(), 32)); }

// Gives `times` copies of `word` and then `last`, with single spaces: ("abandon", 2, "art") gives
// "abandon abandon art". `last` may itself hold several words.
std::string repeat_words(std::string_view word, int times, std::string_view last) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(word).append(" ");
  return out.append(last);
}

// The phrase of 32 zero bytes. 24 words of 11 bits carry 264 bits: 256 of seed and 8 of checksum.
// The first 23 words are all zero bits, and the last one holds 3 seed bits and the checksum.
const std::string kZeroPhrase = repeat_words("abandon", 23, "art");

TEST(Identity, FromSeedAndSignFollowRfc8032) {
  // RFC 8032 section 7.1, test 1.
  const auto identity = identity_of(from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  EXPECT_EQ(to_hex(identity.public_key()), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  EXPECT_EQ(to_hex(identity::sign(identity, {})),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
            "655141438e7a100b");
}

TEST(IdentityStore, LoadOrCreateStoresOnceAndThenReads) {
  MemoryKvStore store;
  auto first = run(identity::load_or_create(store));
  ASSERT_TRUE(first);
  ASSERT_EQ(store.entries.at(std::string(kLoginSigningKey)).size(), 32u);
  EXPECT_EQ(identity_of(store.entries.at(std::string(kLoginSigningKey))).public_key(), first->public_key());
  auto second = run(identity::load_or_create(store));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->public_key(), first->public_key());
  // One write over two calls: the first call stored the new seed and the second only read it.
  EXPECT_EQ(store.puts, 1);
}

TEST(IdentityStore, LoadOrCreateRefusesAStoredValueOfAnotherLength) {
  // Size 0 matters: an entry that is present but empty is an error, not a missing key, so no new
  // identity may replace it.
  for (std::size_t size : {0u, 31u, 33u}) {
    MemoryKvStore store;
    store.entries[std::string(kLoginSigningKey)] = Bytes(size, 7);
    auto result = run(identity::load_or_create(store));
    ASSERT_FALSE(result) << size;
    EXPECT_EQ(result.error().text(), message_text("crypto-identity-load-or-create-1"));
    EXPECT_EQ(store.entries.at(std::string(kLoginSigningKey)), Bytes(size, 7));
    EXPECT_EQ(store.puts, 0);
  }
}

TEST(IdentityStore, StoreErrorsPassThroughUnchanged) {
  MemoryKvStore store;
  store.fail_put = true;
  auto created = run(identity::load_or_create(store));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), "store: put failed");
  EXPECT_FALSE(run(identity::restore_from_mnemonic(store, kZeroPhrase)));

  // fail_put is still set, so getting the read error here shows that the read comes before any
  // write.
  store.fail_get = true;
  auto loaded = run(identity::load_or_create(store));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), "store: get failed");
}

TEST(IdentityStore, RestoreSavesTheSeedAndABadPhraseWritesNothing) {
  MemoryKvStore store;
  // The phrase must be parsed before the store is touched, or a typing mistake could replace the
  // saved identity.
  EXPECT_FALSE(run(identity::restore_from_mnemonic(store, "abandon abandon")));
  EXPECT_EQ(store.puts, 0);
  auto restored = run(identity::restore_from_mnemonic(store, kZeroPhrase));
  ASSERT_TRUE(restored);
  EXPECT_EQ(store.entries.at(std::string(kLoginSigningKey)), Bytes(32, 0));
  // Saving replaces the seed already there: the 32 zero bytes from the restore become 32 nines.
  auto saved = run(identity::save(store, identity_of(Bytes(32, 9))));
  ASSERT_TRUE(saved);
  EXPECT_EQ(store.entries.at(std::string(kLoginSigningKey)), Bytes(32, 9));
}

TEST(Mnemonic, ZeroSeedGivesTheKnownPhraseAndBack) {
  const auto zero = identity_of(Bytes(32, 0));
  auto phrase = identity::to_mnemonic(zero);
  ASSERT_TRUE(phrase);
  EXPECT_EQ(*phrase, kZeroPhrase);
  auto back = identity::from_mnemonic(*phrase);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->public_key(), zero.public_key());
}

TEST(Mnemonic, RandomSeedsRoundTripInCanonicalForm) {
  for (int i = 0; i < 20; ++i) {
    Bytes seed(32);
    randombytes_buf(seed.data(), seed.size());
    // The variable shares its name with the namespace. Lookup before :: passes over variables, so
    // identity::to_mnemonic still finds the function.
    const auto identity = identity_of(seed);
    auto phrase = identity::to_mnemonic(identity);
    ASSERT_TRUE(phrase);
    auto back = identity::from_mnemonic("\n " + *phrase + "\t");
    ASSERT_TRUE(back) << *phrase;
    EXPECT_EQ(back->public_key(), identity.public_key());
    // The phrase went in with white space around it and must come out without it, so this compares
    // with the clean form.
    EXPECT_EQ(identity::to_mnemonic(*back).value(), *phrase);
  }
}

TEST(Mnemonic, WhiteSpaceAndCompatibilityFormsAreAccepted) {
  const auto expected = identity_of(Bytes(32, 0)).public_key();
  std::string spaced = repeat_words("abandon", 23, "art");
  std::string tabs = spaced;
  for (auto& c : tabs) c = c == ' ' ? '\t' : c;
  // repeat_words adds a space of its own, so the second variant has three spaces between words and
  // the fourth an ideographic space followed by a plain one.
  const std::string variants[] = {
      "  " + kZeroPhrase + " \n",
      "\r\n" + repeat_words("abandon  ", 23, "art"),
      tabs,
      repeat_words("abandon\u3000", 23, "art"),          // ideographic space
      repeat_words("abandon", 23, "\uff41\uff52\uff54"),  // full-width letters fold to "art" under NFKD
  };
  for (const auto& phrase : variants) {
    auto identity = identity::from_mnemonic(phrase);
    ASSERT_TRUE(identity) << phrase;
    EXPECT_EQ(identity->public_key(), expected) << phrase;
  }
}

// One refused phrase and the catalogue message it must give.
struct BadPhrase {
  std::string phrase;
  const char* id;
  std::string inner;  // empty when the message has no inner error
};

TEST(Mnemonic, RefusesInvalidPhrasesWithTheirTexts) {
  // Words are case-sensitive and counted from 0, so "zzz" after 22 words is word 22. Twelve words
  // and "about" make 13, a count that no phrase may have. The "-2" cases are valid phrases of 12
  // and 18 words, refused because only 24 words carry a 32-byte seed.
  const BadPhrase cases[] = {
      {"Abandon" + kZeroPhrase.substr(7), "crypto-identity-from-mnemonic-1", "mnemonic contains an unknown word (word 0)"},
      {repeat_words("abandon", 22, "zzz art"), "crypto-identity-from-mnemonic-1",
       "mnemonic contains an unknown word (word 22)"},
      {repeat_words("abandon", 12, "about"), "crypto-identity-from-mnemonic-1",
       "mnemonic has an invalid word count: 13. Word count must be 12, 15, 18, 21, or 24"},
      {"", "crypto-identity-from-mnemonic-1",
       "mnemonic has an invalid word count: 0. Word count must be 12, 15, 18, 21, or 24"},
      {repeat_words("abandon", 23, "abandon"), "crypto-identity-from-mnemonic-1", "the mnemonic has an invalid checksum"},
      {repeat_words("abandon", 11, "about"), "crypto-identity-from-mnemonic-2", ""},
      {repeat_words("zoo", 17, "when"), "crypto-identity-from-mnemonic-2", ""},  // 18 words
  };
  for (const auto& c : cases) {
    auto result = identity::from_mnemonic(c.phrase);
    ASSERT_FALSE(result) << c.phrase;
    // An empty inner text also means that the error must have no cause, so both sides of the table
    // entry are checked.
    if (c.inner.empty()) {
      EXPECT_EQ(result.error().text(), message_text(c.id)) << c.phrase;
      EXPECT_EQ(result.error().cause(), nullptr);
    } else {
      EXPECT_EQ(result.error().text(), message_text(c.id, {{"e", c.inner}})) << c.phrase;
      ASSERT_NE(result.error().cause(), nullptr);
      EXPECT_EQ(result.error().cause()->text(), c.inner);
    }
  }
}

TEST(Mnemonic, MatchesOnlyThePhraseOfThatKey) {
  const auto zero = identity_of(Bytes(32, 0)).public_key();
  EXPECT_TRUE(identity::matches_mnemonic(zero, "  " + kZeroPhrase));
  // An unreadable phrase counts as no match; the function returns a plain false and reports no
  // error.
  EXPECT_FALSE(identity::matches_mnemonic(zero, "not a phrase"));
  EXPECT_FALSE(identity::matches_mnemonic(zero, repeat_words("abandon", 11, "about")));
  EXPECT_FALSE(identity::matches_mnemonic(zero, identity::to_mnemonic(identity_of(Bytes(32, 1))).value()));
  // The phrase is the right one, but a 31-byte prefix of the key must not match it.
  EXPECT_FALSE(identity::matches_mnemonic(ByteView(zero).first(31), kZeroPhrase));
}

}  // namespace
}  // namespace tirna::crypto
