// Writes the WebM seeds of the corpus; run by hand when the note format changes:
//   fuzz-voice-seeds tools/fuzz-voice/corpus
// The Ogg seed is opusenc's: 0.1 s of a 440 Hz tone, `opusenc --bitrate 24 --discard-comments tone.wav tone.opus`.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string_view>
#include <vector>

#include "tirna/core/voice/voice_note.hpp"
#include "tirna/core/voice/webm_writer.hpp"

namespace {

using tirna::common::Bytes;
using namespace tirna::core::voice;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes element(std::uint32_t id, const Bytes& payload) { return write_ebml_element(id, payload); }

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

void save(const std::filesystem::path& folder, const char* name, const Bytes& bytes) {
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::vector<std::int16_t> tone(4800);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000));
  }
  const auto note = encode_voice_message(tone);
  if (!note) {
    std::fprintf(stderr, "%s\n", note.error().text().c_str());
    return 1;
  }
  save(folder, "tone.webm", *note);

  // Live-recording style: Segment and Cluster of unknown size, in the 1-byte form.
  const Bytes ebml(note->begin(), note->begin() + 92);
  const Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};
  const Bytes tracks = element(
      0x1654AE6B, element(0xAE, cat({element(0xD7, {1}), element(0x86, text("A_OPUS")),
                                                element(0x63A2, head)})));
  const Bytes block = {0x81, 0x00, 0x00, 0x80, 0xF8, 0xFF, 0xFE};
  save(folder, "live.webm",
       cat({ebml, {0x18, 0x53, 0x80, 0x67, 0xFF}, tracks, {0x1F, 0x43, 0xB6, 0x75, 0xFF},
            element(0xE7, {0}), element(0xA3, block), element(0xA3, block)}));

  // Two tracks, a block group, a laced block and a Void element.
  const Bytes two_tracks = element(
      0x1654AE6B,
      cat({element(0xAE, cat({element(0xD7, {2}), element(0x86, text("V_VP8"))})),
           element(0xAE, cat({element(0x86, text("A_OPUS")), element(0xD7, {1})}))}));
  const Bytes cluster = element(
      0x1F43B675,
      cat({element(0xE7, {0}), element(0xA3, {0x82, 0, 0, 0x80, 0x01}),
           element(0xA0, element(0xA1, block)), element(0xA3, {0x81, 0, 0x14, 0x82, 1, 2, 3}),
           element(0xEC, Bytes(4, 0)), element(0xA3, block)}));
  save(folder, "tracks.webm", cat({ebml, element(0x18538067, cat({two_tracks, cluster}))}));
  return 0;
}
