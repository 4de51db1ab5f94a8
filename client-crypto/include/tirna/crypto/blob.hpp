#pragma once
// Files as sealed blobs: AES-256-GCM under a fresh 32-byte key, in chunks of 1 MiB of
// plaintext, each chunk followed by its 16-byte tag. The nonce and associated data carry the
// chunk's index and whether it is the last, so reordered or cut blobs fail to open.

#include <array>
#include <cstdint>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/crypto/aes_gcm.hpp"

namespace tirna::crypto {

namespace blob {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::uint64_t kChunkSize = 1'048'576;
inline constexpr std::uint64_t kTagSize = 16;
inline constexpr std::uint64_t kSealedChunkSize = kChunkSize + kTagSize;
inline constexpr std::size_t kAadSize = 22;

common::Result<common::SecretBytes> new_key();
// Chunks of a file of `plaintext_length` bytes; an empty file has one.
std::uint64_t chunk_count(std::uint64_t plaintext_length);
// Blob label, index (8 bytes big-endian), final flag (1 byte).
std::array<std::uint8_t, kAadSize> chunk_aad(std::uint64_t index, bool final);
// Every chunk but the final one holds exactly kChunkSize bytes; the final one at most that.
common::Result<common::Bytes> seal_chunk(common::ByteView key, std::uint64_t index, bool final,
                                         common::ByteView plaintext);
// The chunk's plaintext, or nothing when the key, the size or the tag is wrong.
std::optional<common::Bytes> open_chunk(common::ByteView key, std::uint64_t index, bool final,
                                        common::ByteView sealed);

}  // namespace blob

// Streaming decryption of one download, from a given chunk on. Chunks are deciphered as their
// bytes arrive and released once their tag checks; the final chunk is kept until finish.
class BlobOpener {
 public:
  // Nothing when the key is not 32 bytes, `sealed_size` is no sealed blob's size, or the blob
  // has no chunk `first_index`. The caller then pushes the blob from byte first_index × 1,048,592.
  static std::optional<BlobOpener> create(common::ByteView key, std::uint64_t sealed_size,
                                          std::uint64_t first_index);

  // The plaintext of every non-final chunk completed by `bytes` (possibly none), or nothing when
  // a chunk fails to open; after a failure the opener refuses everything.
  std::optional<common::Bytes> push(common::ByteView bytes);
  // The plaintext of the final chunk, when exactly its sealed bytes remain and they open.
  std::optional<common::Bytes> finish() &&;

  std::uint64_t plaintext_length() const noexcept { return plaintext_length_; }

 private:
  BlobOpener(AesGcmKey cipher, std::uint64_t plaintext_length, std::uint64_t first_index);
  std::uint64_t last_index() const noexcept;
  // Takes bytes of the current non-final chunk off the front of `bytes`; true when it completed and opened.
  bool feed_chunk(common::ByteView& bytes, common::Bytes& completed);
  std::nullopt_t fail() noexcept;

  AesGcmKey cipher_;  // the blob key, prepared once for every chunk
  std::uint64_t plaintext_length_;
  std::uint64_t next_index_;
  std::uint64_t fed_ = 0;        // sealed bytes of the current non-final chunk taken so far
  common::Bytes pending_;        // their plaintext, not yet authenticated
  common::Bytes tag_;            // the tag bytes of the current chunk taken so far
  common::Bytes final_chunk_;    // the sealed bytes of the final chunk
  bool failed_ = false;
};

}  // namespace tirna::crypto
