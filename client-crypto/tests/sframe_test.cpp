/*
 * Media frames are sealed by an SframeSender and opened through a KeyRing, and these tests cover
 * both ends. A sealed frame is a 21-byte header, the ciphertext and a 16-byte tag; the header
 * tells the ring which epoch key and sender the frame belongs to. Sender and ring both cache
 * derived keys by epoch number, so much of the testing is about when a cached key may still be
 * used. The current time is an argument, which lets the tests step through the window for the
 * previous epoch without waiting.
 */
#include "tirna/crypto/sframe.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "test_support.hpp"

namespace tirna::crypto {

// Sets the counter and id directly, since reaching the counter's end by sealing would take about
// 2^32 frames. It stands outside the unnamed namespace, where the same name would be a different
// type from one that SframeSender can refer to.
struct SframeSenderProbe {
  static void set_counter(SframeSender& sender, std::uint32_t counter) { sender.counter_ = counter; }
  static void set_id(SframeSender& sender, std::uint64_t id) { sender.sender_id_ = id; }
};

namespace {

using common::Bytes;

const Bytes kKey1(16, 0x11);
const Bytes kKey2(16, 0x22);
const Bytes kKey3(16, 0x33);
const Bytes kOpus(160, 0xA5);

// The header is one format byte, the epoch in bytes 1 to 8, the sender id in 9 to 16 and the
// counter in 17 to 20, all big-endian.
std::uint32_t counter_of(const Bytes& frame) {
  return std::uint32_t{frame[17]} << 24 | std::uint32_t{frame[18]} << 16 | std::uint32_t{frame[19]} << 8 | frame[20];
}

std::uint64_t sender_of(const Bytes& frame) {
  std::uint64_t id = 0;
  for (int i = 9; i < 17; ++i) id = id << 8 | frame[i];
  return id;
}

Bytes seal(SframeSender& sender, std::uint64_t epoch, const Bytes& key, const Bytes& frame = kOpus) {
  auto sealed = sframe::seal(sender, epoch, key, frame);
  EXPECT_TRUE(sealed);
  return *sealed;
}

TEST(Sframe, FramesGrowByTheHeaderAndTagAndOpen) {
  SframeSender sender;
  KeyRing ring(1, kKey1);
  for (const Bytes& frame : {Bytes{}, kOpus}) {
    const Bytes sealed = seal(sender, 1, kKey1, frame);
    // 21 bytes of header and 16 of tag, so an empty frame still seals to 37 bytes.
    ASSERT_EQ(sealed.size(), frame.size() + 37);
    EXPECT_EQ(sealed[0], 2);
    EXPECT_EQ(sframe::open(ring, sealed, 0), frame);
  }
}

TEST(Sframe, KnownAnswerComputedWithAnIndependentHkdfAndAesGcm) {
  SframeSender sender;
  // A new sender's id is random; fixing it makes the output repeatable.
  SframeSenderProbe::set_id(sender, 0x0123456789abcdef);
  const Bytes sealed = seal(sender, 7, kKey1, Bytes{'o', 'p', 'u', 's', ' ', 'f', 'r', 'a', 'm', 'e'});
  // The first literal is the header: format 2, epoch 7, the id and counter 0. The second is 10
  // bytes of ciphertext and the 16-byte tag.
  EXPECT_EQ(testing::to_hex(sealed),
            "0200000000000000070123456789abcdef00000000"
            "5a7d9281321d17b7eb21e73388544479f03382310c7340eb50f6");
}

TEST(Sframe, HeaderCarriesEpochSenderAndCounterBigEndian) {
  SframeSender sender;
  const Bytes first = seal(sender, 0x0102030405060708, kKey1);
  const Bytes second = seal(sender, 0x0102030405060708, kKey1);
  EXPECT_EQ(testing::to_hex(common::ByteView(first).subspan(1, 8)), "0102030405060708");
  EXPECT_EQ(sender_of(first), sender.sender_id());
  EXPECT_EQ(counter_of(first), 0u);
  EXPECT_EQ(counter_of(second), 1u);
}

TEST(Sframe, MalformedOrAlteredFramesDoNotOpen) {
  SframeSender sender;
  KeyRing ring(1, kKey1);
  const Bytes sealed = seal(sender, 1, kKey1);
  Bytes bare_header(sealed.begin(), sealed.begin() + 21);
  // One byte short of a header; the next case has a full header but no tag.
  EXPECT_FALSE(sframe::open(ring, common::ByteView(sealed).first(20), 0));
  EXPECT_FALSE(sframe::open(ring, bare_header, 0));
  // Alters each header byte in turn, then offsets 21, 101 and 181 of the 197 bytes: two in the
  // ciphertext and the first of the tag. No header field can be changed without the frame being
  // refused.
  for (std::size_t at = 0; at < sealed.size(); at += at < 21 ? 1 : 80) {
    Bytes altered = sealed;
    altered[at] ^= 0x04;
    EXPECT_FALSE(sframe::open(ring, altered, 0)) << at;
  }
  EXPECT_TRUE(sframe::open(ring, sealed, 0));  // the pristine frame still opens after the cache filled
}

TEST(Sframe, PreviousEpochOpensForTenSecondsAfterAChange) {
  SframeSender sender;
  KeyRing ring(1, kKey1);
  const Bytes old_frame = seal(sender, 1, kKey1);
  const std::uint64_t t = 50'000;
  sframe::set_epoch_key(ring, 2, kKey2, t);
  EXPECT_TRUE(sframe::open(ring, seal(sender, 2, kKey2), t));
  // The window is 10,000 ms and excludes its end: t + 9,999 still opens, t + 10,000 does not.
  EXPECT_TRUE(sframe::open(ring, old_frame, t + 9'999));
  EXPECT_FALSE(sframe::open(ring, old_frame, t + 10'000));  // also with its key cached
}

TEST(Sframe, TwoChangesInARowDropTheOldestEpoch) {
  SframeSender sender;
  KeyRing ring(1, kKey1);
  const Bytes first = seal(sender, 1, kKey1);
  ASSERT_TRUE(sframe::open(ring, first, 0));
  sframe::set_epoch_key(ring, 2, kKey2, 0);
  sframe::set_epoch_key(ring, 3, kKey3, 0);
  // Only 1 ms has passed, so this is not the window running out: the ring keeps one previous
  // epoch, and epoch 2 has taken that place.
  EXPECT_FALSE(sframe::open(ring, first, 1));
  EXPECT_TRUE(sframe::open(ring, seal(sender, 2, kKey2), 1));
  EXPECT_TRUE(sframe::open(ring, seal(sender, 3, kKey3), 1));
}

TEST(Sframe, NewerEpochOpensOnlyOnceInstalled) {
  SframeSender sender;
  KeyRing ring(1, kKey1);
  const Bytes ahead = seal(sender, 2, kKey2);
  EXPECT_FALSE(sframe::open(ring, ahead, 0));
  sframe::set_epoch_key(ring, 2, kKey2, 0);
  // The same frame opens now, so the earlier refusal left nothing behind that blocks it.
  EXPECT_TRUE(sframe::open(ring, ahead, 0));
}

TEST(Sframe, CurrentEpochMadeAgainReplacesItsKeyAndCachedSenderKeys) {
  SframeSender sender;
  KeyRing ring(5, kKey1);
  const Bytes before = seal(sender, 5, kKey1);
  ASSERT_TRUE(sframe::open(ring, before, 0));  // caches the sender key under the first key
  sframe::set_epoch_key(ring, 5, kKey1, 0);   // the same key again changes nothing
  EXPECT_EQ(ring.cached_keys(), 1u);

  // Cached sender keys are found by epoch number, so when the key changes under an unchanged
  // number they have to go, or frames under the new key would be tried with the old one.
  sframe::set_epoch_key(ring, 5, kKey2, 0);
  EXPECT_EQ(ring.current_epoch(), 5u);
  EXPECT_EQ(ring.cached_keys(), 0u);
  // The first sender still has its key for epoch 5 cached and would go on sealing under kKey1.
  SframeSender rejoined;
  EXPECT_TRUE(sframe::open(ring, seal(rejoined, 5, kKey2), 0));
  // A key replaced within its epoch gets no ten-second window, unlike that of a previous epoch.
  EXPECT_FALSE(sframe::open(ring, before, 0));
}

TEST(Sframe, SenderCacheIsKeyedByTheEpochNumber) {
  SframeSender sender;
  KeyRing ring(1, kKey1);
  // Makes the sender derive and cache its key for epoch 1. The next call passes kKey2 with the
  // same epoch number, and the cached key wins.
  seal(sender, 1, kKey1);
  EXPECT_TRUE(sframe::open(ring, seal(sender, 1, kKey2), 0));  // still sealed under the cached key
}

TEST(Sframe, CounterWrapGivesANewSenderKeepingTheTag) {
  SframeSender sender = SframeSender::with_tag(sframe::kCameraTag);
  const std::uint64_t first_id = sender.sender_id();
  KeyRing ring(1, kKey1);
  // The last counter value that appears in a frame. At 0xFFFFFFFF the next seal takes a new id and
  // starts again from 0, so no counter repeats under one sender key.
  SframeSenderProbe::set_counter(sender, 0xFFFFFFFE);
  const Bytes last = seal(sender, 1, kKey1);
  EXPECT_EQ(counter_of(last), 0xFFFFFFFEu);
  EXPECT_EQ(sender_of(last), first_id);
  const Bytes wrapped = seal(sender, 1, kKey1);
  EXPECT_EQ(counter_of(wrapped), 0u);
  EXPECT_NE(sender_of(wrapped), first_id);
  EXPECT_EQ(sender_of(wrapped) & 0xFF, sframe::kCameraTag);
  EXPECT_TRUE(sframe::open(ring, last, 0));
  EXPECT_TRUE(sframe::open(ring, wrapped, 0));
}

TEST(Sframe, ALeafsSenderIdNamesItsLeafAndKeepsLeafAndTagAcrossTheCounterWrap) {
  for (const std::uint32_t leaf : {0u, 1u, 0x1234u, sframe::kMaxLeaf}) {
    SframeSender sender = SframeSender::for_leaf(leaf, sframe::kCameraTag);
    EXPECT_EQ(sender.leaf(), leaf);
    const std::uint64_t first_id = sender.sender_id();
    // Already at the end, so the very next seal changes the id; its leaf and tag parts must stay.
    SframeSenderProbe::set_counter(sender, 0xFFFFFFFF);
    const Bytes wrapped = seal(sender, 1, kKey1);
    EXPECT_NE(sender_of(wrapped), first_id);
    EXPECT_EQ(sframe::sender_leaf(wrapped), leaf);
    EXPECT_EQ(sender_of(wrapped) & 0xFF, sframe::kCameraTag);
  }
  // A sender made without a leaf names none, and neither does a frame one byte short of a header.
  EXPECT_EQ(SframeSender().leaf(), std::nullopt);
  EXPECT_EQ(sframe::sender_leaf(Bytes(20, 2)), std::nullopt);
}

TEST(Sframe, SenderTagReadsByteSixteen) {
  SframeSender camera = SframeSender::with_tag(sframe::kCameraTag);
  SframeSender screen = SframeSender::with_tag(sframe::kScreenShareTag);
  const Bytes frame = seal(camera, 1, kKey1);
  EXPECT_EQ(frame[16], 2);
  EXPECT_EQ(sframe::sender_tag(frame), 2);
  EXPECT_EQ(sframe::sender_tag(seal(screen, 1, kKey1)), 1);
  EXPECT_EQ(sframe::sender_tag(common::ByteView(frame).first(20)), std::nullopt);
  Bytes other_format = frame;
  // The position of the tag holds for format 2 only, so another first byte gives no tag.
  other_format[0] = 1;
  EXPECT_EQ(sframe::sender_tag(other_format), std::nullopt);
}

TEST(Sframe, CacheIsEmptiedBeforeItWouldExceed256Keys) {
  KeyRing ring(1, kKey1);
  std::vector<Bytes> frames;
  for (int i = 0; i < 257; ++i) {
    // A new sender each time has its own random id, so the 257 frames need 257 different keys.
    SframeSender sender;
    frames.push_back(seal(sender, 1, kKey1));
  }
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(sframe::open(ring, frames[i], 0));
  EXPECT_EQ(ring.cached_keys(), 256u);
  ASSERT_TRUE(sframe::open(ring, frames[256], 0));
  // The 257th key empties the whole cache and is then stored alone. Frames of the dropped senders
  // still open below, because their keys can be derived again.
  EXPECT_EQ(ring.cached_keys(), 1u);
  for (const Bytes& frame : frames) EXPECT_TRUE(sframe::open(ring, frame, 0));
}

TEST(Sframe, WindowEndSaturatesAtTheLargestTime) {
  SframeSender sender;
  KeyRing ring(1, kKey1);
  const Bytes old_frame = seal(sender, 1, kKey1);
  // Adding 10,000 to this time would wrap round to 9,994 and close the window at once; held at the
  // largest value, it stays open.
  const std::uint64_t late = std::numeric_limits<std::uint64_t>::max() - 5;
  sframe::set_epoch_key(ring, 2, kKey2, late);
  EXPECT_TRUE(sframe::open(ring, old_frame, std::numeric_limits<std::uint64_t>::max() - 1));
}

TEST(Sframe, SenderKeyDependsOnTheSenderId) {
  // Two senders under one epoch key must not share a key: their counters would reuse nonces.
  SframeSender a;
  SframeSender b;
  const Bytes from_a = seal(a, 1, kKey1);
  const Bytes from_b = seal(b, 1, kKey1);
  ASSERT_EQ(counter_of(from_a), counter_of(from_b));
  // Key, counter and plaintext are the same, so only the sender id can make the bodies differ. The
  // headers are left out because they contain the id and would differ anyway.
  EXPECT_NE(Bytes(from_a.begin() + 21, from_a.end()), Bytes(from_b.begin() + 21, from_b.end()));
}

}  // namespace
}  // namespace tirna::crypto
