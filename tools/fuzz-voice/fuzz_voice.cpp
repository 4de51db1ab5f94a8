// One fuzz input through both voice-note readers and the decoder. Any crash, sanitizer report or
// broken property below is a finding.
//
// Properties: the frames either reader finds are parts of the input, so together no longer than
// it; WebM frames written again by our writer read back the same; a decoded note stays within the
// longest note decoded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tirna/core/voice/ogg_reader.hpp"
#include "tirna/core/voice/voice_note.hpp"
#include "tirna/core/voice/webm_reader.hpp"
#include "tirna/core/voice/webm_writer.hpp"

namespace {

using namespace tirna::core::voice;

void require(bool property) {
  if (!property) std::abort();
}

std::size_t total_bytes(const PacketList& frames) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) total += frames[i].size();
  return total;
}

bool same_frames(const PacketList& a, const PacketList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!std::equal(a[i].begin(), a[i].end(), b[i].begin(), b[i].end())) return false;
  }
  return true;
}

void check_webm(tirna::common::ByteView bytes) {
  const auto packets = webm_opus_packets(bytes);
  if (!packets) return;
  require(total_bytes(packets->frames) <= bytes.size());
  const auto again = webm_opus_packets(write_voice_webm(packets->frames, packets->pre_skip));
  require(again && again->pre_skip == packets->pre_skip && same_frames(again->frames, packets->frames));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tirna::common::ByteView bytes(data, size);
  check_webm(bytes);
  require(total_bytes(ogg_opus_packets(bytes).frames) <= size);
  if (const auto samples = decode_voice(bytes)) require(samples->size() <= MAX_VOICE_NOTE_SAMPLES);
  return 0;
}
