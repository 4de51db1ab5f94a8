// Writes the seed corpus of the blob harness; run by hand when the blob format changes:
//   fuzz-blob-seeds tools/fuzz-blob/corpus
// Sealed as the upload seals files: a small file downloaded in three pieces, an empty file, and
// the final chunk of a two-chunk file downloaded from its second chunk on.

#include <cstdio>
#include <filesystem>

#include "blob_input.hpp"
#include "input_series.hpp"
#include "seed_file.hpp"
#include "tirna/crypto/blob.hpp"

namespace {

using namespace tirna;
using namespace tirna::fuzz_blob;
using common::Bytes;

Bytes in_pieces(Bytes head, const Bytes& sealed, std::initializer_list<std::size_t> cuts) {
  std::size_t from = 0;
  for (const std::size_t to : cuts) {
    fuzz::append_piece(head, common::ByteView(sealed).subspan(from, to - from));
    from = to;
  }
  fuzz::append_piece(head, common::ByteView(sealed).subspan(from));
  return head;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const Bytes text(300, 'f');
  const auto small = crypto::blob::seal_chunk(blob_key(), 0, true, text);
  const auto empty = crypto::blob::seal_chunk(blob_key(), 0, true, {});
  const auto second = crypto::blob::seal_chunk(blob_key(), 1, true, Bytes(40, 's'));
  if (!small || !empty || !second) return 1;
  fuzz::write_seed(folder / "small_in_pieces", in_pieces({kHonestSize, 0}, *small, {1, 200}));
  fuzz::write_seed(folder / "empty", in_pieces({kHonestSize, 0}, *empty, {}));
  const std::uint64_t two_chunks = crypto::blob::kSealedChunkSize + second->size();
  Bytes head{0, 1};
  for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<std::uint8_t>(two_chunks >> shift));
  fuzz::write_seed(folder / "second_chunk", in_pieces(head, *second, {16}));
  return 0;
}
