/*
 * Checks the chunked AES-GCM sealing of files and the streaming BlobOpener that reverses it.
 * seal_file and open_file take a whole file through both directions, and the tests compare the
 * result or break one thing at a time, such as size, index, key or chunk order. Each chunk is
 * bound to its index and to whether it is the last, which is how reordering and truncation come to
 * light. Opening goes through create, then push for the bytes in order, then finish, which
 * consumes the opener.
 */
#include "tirna/crypto/blob.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tirna::crypto {
namespace {

using blob::kChunkSize;
using common::Bytes;
using blob::kSealedChunkSize;
using testing::message_text;

const Bytes kKey(32, 0x5C);

Bytes pattern(std::size_t size) {
  Bytes out(size);
  // The second term keeps the chunks apart. i * 31 alone repeats every 256 bytes, so all full
  // chunks would be equal; with it, byte 0 is 0 while byte 1048576, the first of chunk 1, is 1073
  // mod 256, which is 49.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
  return out;
}

// The sealed blob of `data`, chunk after chunk as the upload writes it.
Bytes seal_file(const Bytes& data) {
  Bytes sealed;
  // An empty file still has one chunk, so the loop runs once and seals an empty final chunk.
  const std::uint64_t chunks = blob::chunk_count(data.size());
  for (std::uint64_t i = 0; i < chunks; ++i) {
    const std::size_t begin = i * kChunkSize;
    const std::size_t end = std::min<std::size_t>(begin + kChunkSize, data.size());
    auto chunk = blob::seal_chunk(kKey, i, i + 1 == chunks, common::ByteView(data).subspan(begin, end - begin));
    EXPECT_TRUE(chunk) << i;
    sealed.insert(sealed.end(), chunk->begin(), chunk->end());
  }
  return sealed;
}

// Opens a sealed blob pushed in pieces of `piece` bytes; nothing when any step fails.
std::optional<Bytes> open_file(const Bytes& sealed, std::size_t piece, std::uint64_t sealed_size) {
  auto opener = BlobOpener::create(kKey, sealed_size, 0);
  if (!opener) return std::nullopt;
  Bytes plain;
  for (std::size_t at = 0; at < sealed.size(); at += piece) {
    auto out = opener->push(common::ByteView(sealed).subspan(at, std::min(piece, sealed.size() - at)));
    if (!out) return std::nullopt;
    plain.insert(plain.end(), out->begin(), out->end());
  }
  // The final chunk is given out here, not by push, so leaving out finish would lose the end of
  // the file.
  auto last = std::move(*opener).finish();
  if (!last) return std::nullopt;
  plain.insert(plain.end(), last->begin(), last->end());
  return plain;
}

TEST(Blob, ChunkCountRoundsUpWithOneForAnEmptyFile) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 1}, {1, 1}, {kChunkSize, 1}, {kChunkSize + 1, 2}, {2 * kChunkSize, 2}, {2 * kChunkSize + 1, 3}};
  for (auto [length, chunks] : cases) EXPECT_EQ(blob::chunk_count(length), chunks) << length;
}

TEST(Blob, SealedSizesAtTheChunkBoundaries) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kChunkSize, kChunkSize + 1, 2 * kChunkSize}) {
    const Bytes data = pattern(size);
    const Bytes sealed = seal_file(data);
    // 16 tag bytes for each chunk: an empty file seals to 16 bytes, and kChunkSize + 1 bytes gain
    // 32.
    EXPECT_EQ(sealed.size(), size + 16 * blob::chunk_count(size)) << size;
    EXPECT_EQ(open_file(sealed, sealed.size() + 1, sealed.size()), data) << size;
  }
  // Two full chunks, the second final: its flag is what lets it open as the last one.
  const Bytes two = pattern(2 * kChunkSize);
  const Bytes sealed = seal_file(two);
  ASSERT_EQ(sealed.size(), 2 * kSealedChunkSize);
  const common::ByteView second = common::ByteView(sealed).subspan(kSealedChunkSize);
  EXPECT_TRUE(blob::open_chunk(kKey, 1, true, second));
  EXPECT_FALSE(blob::open_chunk(kKey, 1, false, second));
}

TEST(Blob, AssociatedDataHoldsLabelIndexAndFinalFlag) {
  // Distinct index bytes reveal the byte order: big-endian, after a 13-byte label and before the
  // one flag byte.
  const auto aad = blob::chunk_aad(0x0102030405060708, true);
  EXPECT_EQ(testing::to_hex(aad), "7469726e612d626c6f622d7631" "0102030405060708" "01");
  EXPECT_EQ(blob::chunk_aad(1, false).back(), 0);
}

// A fixed output catches a changed nonce or associated data, which a round trip would miss because
// both directions change together. 10 bytes of text and a 16-byte tag make the 26 bytes.
TEST(Blob, KnownAnswerComputedWithAnIndependentAesGcm) {
  const std::string_view text = "file bytes";
  EXPECT_EQ(testing::to_hex(blob::seal_chunk(kKey, 0, true, common::as_bytes(text)).value()),
            "8476751b48be9b78ee43d32a1def7bb0debc9591e5581107861a");
}

TEST(Blob, SealRefusesWrongLengthsAndKeys) {
  // Only the final chunk may be short, so 1000 bytes fail with the flag off; kChunkSize + 1 fails
  // even with it on.
  auto short_chunk = blob::seal_chunk(kKey, 0, false, pattern(1000));
  ASSERT_FALSE(short_chunk);
  EXPECT_EQ(short_chunk.error().text(), message_text("crypto-blob-seal-chunk-1", {{"plaintext", "1000"}}));
  auto long_chunk = blob::seal_chunk(kKey, 0, true, pattern(kChunkSize + 1));
  ASSERT_FALSE(long_chunk);
  EXPECT_EQ(long_chunk.error().text(), message_text("crypto-blob-seal-chunk-1", {{"plaintext", "1048577"}}));
  auto short_key = blob::seal_chunk(Bytes(16, 1), 0, true, pattern(10));
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().text(), message_text("crypto-blob-seal-chunk-2"));
  // With both length and key wrong, the length is what gets reported.
  auto both = blob::seal_chunk(Bytes(16, 1), 0, false, pattern(10));
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().text(), message_text("crypto-blob-seal-chunk-1", {{"plaintext", "10"}}));
}

TEST(Blob, OpenChunkFailsUnderAnyOtherIndexFlagKeyOrBit) {
  const Bytes data = pattern(500);
  const Bytes sealed = blob::seal_chunk(kKey, 7, true, data).value();
  ASSERT_EQ(blob::open_chunk(kKey, 7, true, sealed), data);
  EXPECT_FALSE(blob::open_chunk(kKey, 6, true, sealed));
  EXPECT_FALSE(blob::open_chunk(kKey, 7, false, sealed));
  EXPECT_FALSE(blob::open_chunk(Bytes(32, 0x5D), 7, true, sealed));
  EXPECT_FALSE(blob::open_chunk(Bytes(16, 0x5C), 7, true, sealed));
  EXPECT_FALSE(blob::open_chunk(kKey, 7, true, common::ByteView(sealed).first(15)));
  // The first and last ciphertext bytes and, at 515, the last tag byte.
  for (std::size_t at : {std::size_t{0}, data.size() - 1, sealed.size() - 1}) {
    Bytes flipped = sealed;
    flipped[at] ^= 0x01;
    EXPECT_FALSE(blob::open_chunk(kKey, 7, true, flipped)) << at;
  }
}

TEST(BlobOpener, AcceptsOnlySealedSizesAndExistingFirstChunks) {
  for (std::uint64_t size = 0; size < 16; ++size) EXPECT_FALSE(BlobOpener::create(kKey, size, 0)) << size;
  // One full chunk plus 1 to 16 bytes would leave a last chunk with no plaintext. Even 16 is
  // refused, since a file of exactly kChunkSize bytes seals to one chunk, not to a full and an
  // empty one.
  for (std::uint64_t size = kSealedChunkSize + 1; size <= kSealedChunkSize + 16; ++size) {
    EXPECT_FALSE(BlobOpener::create(kKey, size, 0)) << size;
  }
  auto two_chunks = BlobOpener::create(kKey, kSealedChunkSize + 17, 0);
  ASSERT_TRUE(two_chunks);
  EXPECT_EQ(two_chunks->plaintext_length(), kChunkSize + 1);
  // Chunks 0 and 1 exist, so 1 is the last valid start and 2 is refused.
  EXPECT_TRUE(BlobOpener::create(kKey, kSealedChunkSize + 17, 1));
  EXPECT_FALSE(BlobOpener::create(kKey, kSealedChunkSize + 17, 2));
  EXPECT_FALSE(BlobOpener::create(Bytes(31, 0), 16, 0));

  auto empty = BlobOpener::create(kKey, 16, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::move(*empty).finish(), std::nullopt);  // nothing pushed
  EXPECT_EQ(open_file(seal_file({}), 16, 16), Bytes{});
}

// Two full chunks and one of 100 bytes: 2097252 bytes of plaintext, 2097300 sealed. data has to be
// declared before sealed, which is built from it.
class ThreeChunkBlob : public ::testing::Test {
 protected:
  const Bytes data = pattern(2 * kChunkSize + 100);
  const Bytes sealed = seal_file(data);
  common::ByteView chunk(std::size_t i) const {
    return common::ByteView(sealed).subspan(i * kSealedChunkSize, std::min<std::size_t>(kSealedChunkSize, sealed.size() - i * kSealedChunkSize));
  }
};

TEST_F(ThreeChunkBlob, AnyPieceSizeGivesTheSamePlaintext) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{1000}, std::size_t{1'000'000}, sealed.size()}) {
    EXPECT_EQ(open_file(sealed, piece, sealed.size()), data) << piece;
  }
}

TEST_F(ThreeChunkBlob, TheLastChunkComesOnlyFromFinish) {
  auto opener = BlobOpener::create(kKey, sealed.size(), 0);
  ASSERT_TRUE(opener);
  // The whole blob is pushed at once, yet the last 116 sealed bytes are held back until finish.
  auto pushed = opener->push(sealed);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->size(), 2 * kChunkSize);
  EXPECT_EQ(std::move(*opener).finish(), Bytes(data.end() - 100, data.end()));
}

TEST_F(ThreeChunkBlob, ResumesFromALaterChunk) {
  // The size is still that of the whole blob, while the bytes pushed begin at chunk 1.
  auto opener = BlobOpener::create(kKey, sealed.size(), 1);
  ASSERT_TRUE(opener);
  auto pushed = opener->push(common::ByteView(sealed).subspan(kSealedChunkSize));
  ASSERT_TRUE(pushed);
  auto last = std::move(*opener).finish();
  ASSERT_TRUE(last);
  pushed->insert(pushed->end(), last->begin(), last->end());
  EXPECT_EQ(*pushed, Bytes(data.begin() + kChunkSize, data.end()));
}

TEST_F(ThreeChunkBlob, FinishRefusesMissingOrSurplusBytes) {
  Bytes longer = sealed;
  longer.push_back(0);
  EXPECT_FALSE(open_file(longer, longer.size(), sealed.size()));
  EXPECT_FALSE(open_file(Bytes(sealed.begin(), sealed.end() - 1), sealed.size(), sealed.size()));
}

TEST_F(ThreeChunkBlob, ReorderedChunksFailAndTheOpenerStaysFailed) {
  Bytes swapped(chunk(1).begin(), chunk(1).end());
  swapped.insert(swapped.end(), chunk(0).begin(), chunk(0).end());
  auto opener = BlobOpener::create(kKey, sealed.size(), 0);
  ASSERT_TRUE(opener);
  // Both chunks have full length, so no size check can notice the swap; opening chunk 1 as index 0
  // does. After that even the untouched chunk 2 is refused.
  EXPECT_FALSE(opener->push(swapped));
  EXPECT_FALSE(opener->push(chunk(2)));
  EXPECT_FALSE(std::move(*opener).finish());
}

TEST_F(ThreeChunkBlob, DroppedFinalChunkIsDetected) {
  // The announced size still counts three chunks: finish after the second one fails.
  auto opener = BlobOpener::create(kKey, sealed.size(), 0);
  ASSERT_TRUE(opener);
  ASSERT_TRUE(opener->push(common::ByteView(sealed).first(2 * kSealedChunkSize)));
  EXPECT_FALSE(std::move(*opener).finish());
  // A size cut to two chunks makes the second the last, and its final flag is off.
  EXPECT_FALSE(open_file(Bytes(sealed.begin(), sealed.begin() + 2 * kSealedChunkSize), kSealedChunkSize,
                         2 * kSealedChunkSize));
}

}  // namespace
}  // namespace tirna::crypto
