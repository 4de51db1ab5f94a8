// The calls readers' fuzz entry run over its corpus without libFuzzer; the first byte, which
// picks the reader, is left alone.

#include <cstddef>
#include <cstdint>

#include "corpus_runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
// RTP header bits, VP8 descriptor bits, Opus table-of-contents bytes, SDP and JSON delimiters.
constexpr std::uint8_t interesting[] = {0x00, 0x01, 0x02, 0x10, 0x20, 0x80, 0x90, 0xB0, 0xBE, 0xDE, 0x7F, 0xFF,
                                        0xF8, 0xFC, 0x03, '\r', '\n', '=', ':', '{', '"', ' '};
}

int main(int argc, char** argv) {
  return tirna::fuzz::run_corpus(argc, argv, {interesting, 1}, [](const std::uint8_t* data, std::size_t size) {
    LLVMFuzzerTestOneInput(data, size);
  });
}
