// One fuzz input as one download of a sealed file (blob_input.hpp), opened by the streaming
// opener. Any crash, sanitizer report or broken property below is a finding.
//
// Properties: an opened download holds exactly the plaintext from its first chunk on; a blob of
// one chunk opens in pieces exactly when it opens whole, to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "blob_input.hpp"
#include "input_series.hpp"
#include "tirna/crypto/blob.hpp"

namespace {

using namespace tirna;
using namespace tirna::fuzz_blob;
namespace blob = crypto::blob;

void require(bool property) {
  if (!property) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  common::ByteView input(data, size);
  if (input.size() < 2) return 0;
  const bool honest = (input[0] & kHonestSize) != 0;
  const std::uint64_t first_index = input[1];
  input = input.subspan(2);
  std::uint64_t sealed_size = 0;
  if (!honest) {
    if (input.size() < 8) return 0;
    for (std::size_t i = 0; i < 8; ++i) sealed_size = (sealed_size << 8) | input[i];
    input = input.subspan(8);
  }
  const auto pieces = fuzz::read_series(input);
  common::Bytes whole;
  for (const auto& piece : pieces) whole.insert(whole.end(), piece.bytes.begin(), piece.bytes.end());
  if (honest) sealed_size = whole.size();

  auto opener = crypto::BlobOpener::create(blob_key(), sealed_size, first_index);
  if (!opener) return 0;
  common::Bytes plaintext;
  bool failed = false;
  for (const auto& piece : pieces) {
    const auto opened = opener->push(piece.bytes);
    if (!opened) {
      failed = true;
      break;
    }
    plaintext.insert(plaintext.end(), opened->begin(), opened->end());
  }
  const std::uint64_t expected = opener->plaintext_length() - first_index * blob::kChunkSize;
  std::optional<common::Bytes> last;
  if (!failed) last = std::move(*opener).finish();
  if (last) {
    plaintext.insert(plaintext.end(), last->begin(), last->end());
    require(plaintext.size() == expected);
  }
  if (honest && first_index == 0 && whole.size() <= blob::kSealedChunkSize) {
    const auto at_once = blob::open_chunk(blob_key(), 0, true, whole);
    require(at_once.has_value() == last.has_value());
    require(!at_once || *at_once == plaintext);
  }
  return 0;
}
