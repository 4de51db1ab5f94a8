/*
 * Derives message keys from a secret tree and checks which generations can still be had. A sender
 * calls next for successive generations, and a receiver calls get for the generation a message
 * names; both yield the same key when grown from the same secret. Keys are handed out once,
 * skipped ones are held within a small window, and step followed by take splits get into deriving
 * a key and using it up.
 */
#include "tirna/platform/mls/secret_tree.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tirna::platform::mls {
namespace {

using testing::plain;
using testing::test_suite;

const Bytes tree_encryption_secret(32, 0x42);

TEST(SecretTree, SenderAndReceiverDeriveTheSameKeys) {
  SecretTree sender(test_suite(), tree_encryption_secret, 4);
  SecretTree receiver(test_suite(), tree_encryption_secret, 4);
  for (int i = 0; i < 3; ++i) {
    auto sent = sender.next(2, RatchetKind::application);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->generation, static_cast<std::uint32_t>(i));
    auto received = receiver.get(2, RatchetKind::application, sent->generation);
    ASSERT_TRUE(received);
    EXPECT_EQ(plain(received->key), plain(sent->key));
    EXPECT_EQ(plain(received->nonce), plain(sent->nonce));
  }
  auto handshake = receiver.get(2, RatchetKind::handshake, 0);
  auto other_leaf = receiver.get(3, RatchetKind::application, 0);
  // The receiver has already used generation 0 of this ratchet, so a fresh tree has to supply it
  // for comparison.
  auto first_application = SecretTree(test_suite(), tree_encryption_secret, 4).get(2, RatchetKind::application, 0);
  ASSERT_TRUE(handshake && other_leaf && first_application);
  EXPECT_NE(plain(handshake->key), plain(first_application->key));
  EXPECT_NE(plain(other_leaf->key), plain(first_application->key));
}

TEST(SecretTree, OutOfOrderWithinTheWindowThenEachKeyOnce) {
  SecretTree tree(test_suite(), tree_encryption_secret, 2);
  // Jumps straight to 10, leaving 0 to 9 skipped; of these, 5 to 9 are kept and 0 to 4 dropped.
  ASSERT_TRUE(tree.get(1, RatchetKind::application, 10));
  // Skipped generations within the window of 5 behind the newest stay available, once each.
  EXPECT_TRUE(tree.get(1, RatchetKind::application, 7));
  EXPECT_FALSE(tree.get(1, RatchetKind::application, 7)) << "reused generation";
  EXPECT_FALSE(tree.get(1, RatchetKind::application, 10)) << "reused newest generation";
  EXPECT_TRUE(tree.get(1, RatchetKind::application, 5));
  EXPECT_FALSE(tree.get(1, RatchetKind::application, 4)) << "older than the window";
  // Ratchets are independent: the handshake ratchet of the same leaf is untouched.
  EXPECT_TRUE(tree.get(1, RatchetKind::handshake, 0));
}

// A receiver's step moves nothing until it is taken: the generations before and at it stay.
TEST(SecretTree, AStepMovesNothingUntilTaken) {
  SecretTree tree(test_suite(), tree_encryption_secret, 2);
  // Looks ahead as far as is allowed, so a step that did move the ratchet would lose generation 0,
  // asked for next.
  auto far = tree.step(1, RatchetKind::application, max_forward_distance);
  ASSERT_TRUE(far);
  auto first = tree.get(1, RatchetKind::application, 0);
  ASSERT_TRUE(first);
  EXPECT_NE(plain(far->key.key), plain(first->key));
  EXPECT_TRUE(tree.step(1, RatchetKind::application, max_forward_distance)) << "the step is still to be taken";

  auto tenth = tree.step(1, RatchetKind::application, 10);
  ASSERT_TRUE(tenth);
  // Taking the step commits it: generation 10 is spent and the window now reaches back to 5.
  tree.take(std::move(*tenth));
  EXPECT_FALSE(tree.get(1, RatchetKind::application, 10)) << "a taken step uses its key";
  EXPECT_FALSE(tree.get(1, RatchetKind::application, 4)) << "and drops keys behind the window";
  EXPECT_TRUE(tree.get(1, RatchetKind::application, 5));
}

TEST(SecretTree, RefusesTooFarAheadAndLeavesOutsideTheTree) {
  SecretTree tree(test_suite(), tree_encryption_secret, 2);
  // The refusal must leave the ratchet where it was, or the next request, exactly at the limit,
  // would not succeed.
  EXPECT_FALSE(tree.get(0, RatchetKind::application, max_forward_distance + 1));
  EXPECT_TRUE(tree.get(0, RatchetKind::application, max_forward_distance));
  // The next generation is now max_forward_distance + 1, and this request lies that same distance
  // beyond it, one more than allowed.
  EXPECT_FALSE(tree.get(0, RatchetKind::application, 2 * max_forward_distance + 2));
  // A tree of two leaves has indices 0 and 1, so 2 is the first outside it.
  EXPECT_FALSE(tree.get(2, RatchetKind::application, 0));
  EXPECT_FALSE(tree.next(2, RatchetKind::handshake));
}

TEST(SecretTree, KeysMatchAFreshTreeAfterOtherLeavesWereDerived) {
  // Deriving leaf 0 first deletes the root's secret; leaf 3 must still come out the same.
  SecretTree used(test_suite(), tree_encryption_secret, 4);
  ASSERT_TRUE(used.get(0, RatchetKind::handshake, 0));
  // Leaf 3 is in the other half from leaf 0, so its secret must have been kept when the root's was
  // deleted.
  auto later = used.get(3, RatchetKind::handshake, 0);
  auto fresh = SecretTree(test_suite(), tree_encryption_secret, 4).get(3, RatchetKind::handshake, 0);
  ASSERT_TRUE(later && fresh);
  EXPECT_EQ(plain(later->key), plain(fresh->key));
}

}  // namespace
}  // namespace tirna::platform::mls
