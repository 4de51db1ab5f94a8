// Blob sealing and opening against a bare AES-256-GCM loop over the same buffers: the chunk
// framing should cost little beside the cipher itself.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

#include "tirna/crypto/blob.hpp"

namespace {

using tirna::common::Bytes;
using tirna::common::ByteView;
namespace blob = tirna::crypto::blob;

constexpr std::size_t kChunks = 8;
const Bytes kKey(32, 0x42);

// Ends 1000 bytes short of eight full chunks, so the last chunk is a partial one. The buffer is
// built on the first call and lives until exit, which keeps the views from chunk_of valid.
const Bytes& file() {
  static const Bytes data(kChunks * blob::kChunkSize - 1000, 0x5A);
  return data;
}

// `i` must be below kChunks for file(): past the end, the subtraction would wrap around. For i = 7
// the view holds kChunkSize - 1000 bytes, for lower indexes a full chunk.
ByteView chunk_of(const Bytes& data, std::size_t i) {
  const std::size_t begin = i * blob::kChunkSize;
  return ByteView(data).subspan(begin, std::min<std::size_t>(blob::kChunkSize, data.size() - begin));
}

Bytes sealed_file() {
  Bytes out;
  for (std::size_t i = 0; i < kChunks; ++i) {
    // Only the last index, 7, is sealed as final; BM_BlobSeal sets the flag the same way.
    auto sealed = blob::seal_chunk(kKey, i, i + 1 == kChunks, chunk_of(file(), i));
    out.insert(out.end(), sealed->begin(), sealed->end());
  }
  return out;
}

void BM_BlobSeal(benchmark::State& state) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < kChunks; ++i) {
      auto sealed = blob::seal_chunk(kKey, i, i + 1 == kChunks, chunk_of(file(), i));
      benchmark::DoNotOptimize(sealed);
    }
  }
  // Plaintext bytes are counted in all four benchmarks, even where sealed data is read, so their
  // rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

// The download feeds the opener the node's parts of 1 MiB, which straddle the sealed chunks.
void BM_BlobOpen(benchmark::State& state) {
  const Bytes sealed = sealed_file();
  constexpr std::size_t kPart = 1 << 20;
  for (auto _ : state) {
    // finish() consumes the opener, so each iteration needs a new one, and its setup is part of
    // the measured time.
    auto opener = tirna::crypto::BlobOpener::create(kKey, sealed.size(), 0);
    for (std::size_t at = 0; at < sealed.size(); at += kPart) {
      auto body = opener->push(ByteView(sealed).subspan(at, std::min(kPart, sealed.size() - at)));
      benchmark::DoNotOptimize(body);
    }
    auto last = std::move(*opener).finish();
    benchmark::DoNotOptimize(last);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

// The cipher alone: one prepared context, output buffers allocated once.
struct RawGcm {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
  // Sets cipher and key but no nonce; run() then changes only the nonce, so the key setup stays
  // out of the measured loops.
  explicit RawGcm(bool encrypt) {
    EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, kKey.data(), nullptr, encrypt ? 1 : 0);
  }
  void run(bool encrypt, std::size_t index, ByteView in, std::uint8_t* out, std::uint8_t* tag) {
    std::array<std::uint8_t, 12> nonce{};
    // One byte holds the index, so nonces differ only for indexes below 256; kChunks is 8.
    nonce[11] = static_cast<std::uint8_t>(index);
    const auto aad = blob::chunk_aad(index, false);
    int n = 0;
    EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data(), encrypt ? 1 : 0);
    // A null output marks this input as additional data, which GCM must take before the text
    // itself.
    EVP_CipherUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size()));
    EVP_CipherUpdate(ctx.get(), out, &n, in.data(), static_cast<int>(in.size()));
    // Decryption needs the expected tag before the final call, while encryption has one to read
    // only after it.
    if (!encrypt) EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag);
    // GCM writes no further bytes here. The result is ignored, so a mismatched tag does not stop
    // the open run.
    EVP_CipherFinal_ex(ctx.get(), out + in.size(), &n);
    if (encrypt) EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag);
  }
};

void BM_RawAes256GcmSeal(benchmark::State& state) {
  RawGcm gcm(true);
  // Has to hold the longest chunk plus the 16-byte tag that run() writes right behind the
  // ciphertext.
  Bytes out(blob::kSealedChunkSize);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kChunks; ++i) {
      const ByteView chunk = chunk_of(file(), i);
      gcm.run(true, i, chunk, out.data(), out.data() + chunk.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

void BM_RawAes256GcmOpen(benchmark::State& state) {
  RawGcm gcm(false);
  const Bytes sealed = sealed_file();  // the tags will not match; the cipher work is the same
  Bytes out(blob::kSealedChunkSize);
  std::array<std::uint8_t, 16> tag{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kChunks; ++i) {
      // Steps by the sealed size but takes only the plaintext length, leaving each chunk's tag out
      // of the cipher input.
      const ByteView chunk = ByteView(sealed).subspan(i * blob::kSealedChunkSize, chunk_of(file(), i).size());
      gcm.run(false, i, chunk, out.data(), tag.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

// Registered in pairs, so each blob result is printed next to its bare-cipher baseline.
BENCHMARK(BM_BlobSeal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawAes256GcmSeal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawAes256GcmOpen)->Unit(benchmark::kMillisecond);

}  // namespace
