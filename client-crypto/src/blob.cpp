/*
 * Encrypts a blob as a series of AES-GCM chunks, each bound to its index and to whether it is the
 * last, so that reordering or truncation makes opening fail. The functions in `blob` handle single
 * chunks, while `BlobOpener` decrypts a stream that arrives in pieces of any size. Its `create`
 * works out the plaintext length from the sealed size, `push` releases each earlier chunk once its
 * tag verifies, and `finish` opens the last one. Between calls `pending_`, `tag_` and `fed_` hold
 * the partly received chunk.
 */
#include "tirna/crypto/blob.hpp"

#include <sodium.h>

#include <algorithm>
#include <string>

#include "tirna/common/message_error.hpp"
#include "tirna/crypto/aes_gcm.hpp"
#include "tirna/crypto/labels.hpp"

namespace tirna::crypto {
namespace blob {
namespace {

// The first four bytes stay zero and the index fills the other eight, big-endian: index 258 sets
// the last two bytes to 1 and 2. The nonce depends on nothing else, so a key must not be used for
// two blobs, or nonces would repeat.
std::array<std::uint8_t, AesGcmKey::kNonceSize> chunk_nonce(std::uint64_t index) {
  std::array<std::uint8_t, AesGcmKey::kNonceSize> nonce{};
  for (int i = 11; i >= 4; --i, index >>= 8) nonce[i] = static_cast<std::uint8_t>(index);
  return nonce;
}

}  // namespace

common::Result<common::SecretBytes> new_key() {
  common::SecretBytes key(kKeySize);
  randombytes_buf(key.data(), key.size());
  return key;
}

// An empty blob still has one chunk, so that there is a tag to check. Subtracting before dividing
// keeps an exact multiple from gaining an extra chunk: kChunkSize bytes give 1, one byte more
// gives 2.
std::uint64_t chunk_count(std::uint64_t plaintext_length) {
  return plaintext_length == 0 ? 1 : (plaintext_length - 1) / kChunkSize + 1;
}

// Layout: the label, the index as 8 big-endian bytes, then 1 for the last chunk or 0 for the
// others.
std::array<std::uint8_t, kAadSize> chunk_aad(std::uint64_t index, bool final) {
  std::array<std::uint8_t, kAadSize> aad{};
  std::copy(labels::kBlob.begin(), labels::kBlob.end(), aad.begin());
  for (std::size_t i = labels::kBlob.size() + 8; i-- > labels::kBlob.size(); index >>= 8) {
    aad[i] = static_cast<std::uint8_t>(index);
  }
  aad[kAadSize - 1] = final ? 1 : 0;
  return aad;
}

common::Result<common::Bytes> seal_chunk(common::ByteView key, std::uint64_t index, bool final,
                                         common::ByteView plaintext) {
  // Only the final chunk may be shorter than kChunkSize, because readers compute chunk positions
  // from the fixed size.
  if (plaintext.size() > kChunkSize || (!final && plaintext.size() != kChunkSize)) {
    return common::fail(
        common::message_error("crypto-blob-seal-chunk-1", {{"plaintext", std::to_string(plaintext.size())}}));
  }
  if (key.size() != kKeySize) return common::fail(common::message_error("crypto-blob-seal-chunk-2"));
  auto prepared = AesGcmKey::create(key);
  common::Bytes sealed(plaintext.size() + kTagSize);
  if (!prepared || !prepared->seal(chunk_nonce(index), chunk_aad(index, final), plaintext, sealed.data())) {
    return common::fail(common::message_error("crypto-blob-seal-chunk-3"));
  }
  return sealed;
}

std::optional<common::Bytes> open_chunk(common::ByteView key, std::uint64_t index, bool final,
                                        common::ByteView sealed) {
  if (key.size() != kKeySize || sealed.size() < kTagSize || sealed.size() > kSealedChunkSize) return std::nullopt;
  auto prepared = AesGcmKey::create(key);
  common::Bytes plaintext(sealed.size() - kTagSize);
  if (!prepared || !prepared->open(chunk_nonce(index), chunk_aad(index, final), sealed, plaintext.data())) {
    return std::nullopt;
  }
  return plaintext;
}

}  // namespace blob

namespace {

// The plaintext length of a sealed blob of `sealed_size` bytes, if that is a possible size.
std::optional<std::uint64_t> plaintext_length_of(std::uint64_t sealed_size) {
  const std::uint64_t whole = sealed_size / blob::kSealedChunkSize;
  const std::uint64_t rest = sealed_size % blob::kSealedChunkSize;
  if (whole == 0) {
    if (sealed_size < blob::kTagSize) return std::nullopt;
    return sealed_size - blob::kTagSize;
  }
  // The blob ends on a full chunk here, so every chunk carries kChunkSize bytes of text.
  if (rest == 0) return whole * blob::kChunkSize;
  // A last chunk after full ones has at least one byte of text, so a remainder that is no longer
  // than a tag cannot occur. A remainder of kTagSize + 4 stands for 4 bytes of text.
  if (rest <= blob::kTagSize) return std::nullopt;
  return whole * blob::kChunkSize + rest - blob::kTagSize;
}

}  // namespace

BlobOpener::BlobOpener(AesGcmKey cipher, std::uint64_t plaintext_length, std::uint64_t first_index)
    : cipher_(std::move(cipher)), plaintext_length_(plaintext_length), next_index_(first_index) {}

// A `first_index` above zero starts in the middle of the blob; the bytes pushed must then begin at
// that chunk's first sealed byte, while `sealed_size` is still that of the whole blob.
std::optional<BlobOpener> BlobOpener::create(common::ByteView key, std::uint64_t sealed_size,
                                             std::uint64_t first_index) {
  if (key.size() != blob::kKeySize) return std::nullopt;
  const auto plaintext_length = plaintext_length_of(sealed_size);
  if (!plaintext_length || first_index >= blob::chunk_count(*plaintext_length)) return std::nullopt;
  auto cipher = AesGcmKey::create(key);
  if (!cipher) return std::nullopt;
  return BlobOpener(std::move(*cipher), *plaintext_length, first_index);
}

std::uint64_t BlobOpener::last_index() const noexcept { return blob::chunk_count(plaintext_length_) - 1; }

// Consumes input from the front of `bytes` up to the end of the current chunk at most, and returns
// true as well when the chunk is still incomplete. The final flag is false because `push` routes
// only chunks before the last one here.
bool BlobOpener::feed_chunk(common::ByteView& bytes, common::Bytes& completed) {
  if (fed_ == 0) {
    if (!cipher_.begin_open(blob::chunk_nonce(next_index_), blob::chunk_aad(next_index_, false))) return false;
    pending_.reserve(blob::kChunkSize);
  }
  if (fed_ < blob::kChunkSize) {
    const std::size_t take = std::min<std::uint64_t>(bytes.size(), blob::kChunkSize - fed_);
    // Text is decrypted into `pending_` as it arrives, but stays there unreleased until the tag
    // has been verified.
    pending_.resize(fed_ + take);
    if (!cipher_.update(bytes.first(take), pending_.data() + fed_)) return false;
    fed_ += take;
    bytes = bytes.subspan(take);
  }
  // If the input ran out within the text, `bytes` is empty by now and this takes nothing.
  const std::size_t tag_take = std::min<std::uint64_t>(bytes.size(), blob::kSealedChunkSize - fed_);
  tag_.insert(tag_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(tag_take));
  fed_ += tag_take;
  bytes = bytes.subspan(tag_take);
  if (fed_ < blob::kSealedChunkSize) return true;

  if (!cipher_.verify(tag_)) return false;
  // The first chunk completed in a call is swapped in rather than copied; further ones are
  // appended.
  if (completed.empty()) {
    completed.swap(pending_);
  } else {
    completed.insert(completed.end(), pending_.begin(), pending_.end());
  }
  pending_.clear();
  tag_.clear();
  fed_ = 0;
  ++next_index_;
  return true;
}

// An empty result means that no chunk was completed yet, whereas nullopt is a failure that also
// makes later calls fail. Chunks completed earlier in the failing call are not returned.
std::optional<common::Bytes> BlobOpener::push(common::ByteView bytes) {
  if (failed_) return std::nullopt;
  common::Bytes completed;
  while (!bytes.empty() && next_index_ < last_index()) {
    if (!feed_chunk(bytes, completed)) return fail();
  }
  // What is left belongs to the last chunk, which is kept sealed until `finish` can check its
  // exact length and its final flag.
  final_chunk_.insert(final_chunk_.end(), bytes.begin(), bytes.end());
  return completed;
}

std::nullopt_t BlobOpener::fail() noexcept {
  failed_ = true;
  pending_.clear();
  final_chunk_.clear();
  return std::nullopt;
}

std::optional<common::Bytes> BlobOpener::finish() && {
  // Every chunk before the last must have been completed, so a stream that stopped early is
  // refused.
  if (failed_ || next_index_ != last_index()) return std::nullopt;
  // The text left for the last chunk plus its tag; for an empty blob that is the tag alone.
  // Missing and surplus bytes both fail the comparison below.
  const std::uint64_t last_sealed = plaintext_length_ - last_index() * blob::kChunkSize + blob::kTagSize;
  if (final_chunk_.size() != last_sealed) return std::nullopt;
  common::Bytes plaintext(last_sealed - blob::kTagSize);
  if (!cipher_.open(blob::chunk_nonce(next_index_), blob::chunk_aad(next_index_, true), final_chunk_,
                    plaintext.data())) {
    return std::nullopt;
  }
  return plaintext;
}

}  // namespace tirna::crypto
