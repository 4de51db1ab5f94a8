// The voice readers' fuzz entry run over its corpus without libFuzzer. The replaced and inserted
// bytes lean on what the readers look at: size and id bytes (0x00, 0x01, 0xFF, marker bits),
// lacing flags and the Ogg Opus magic.

#include <cstddef>
#include <cstdint>

#include "corpus_runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
constexpr std::uint8_t interesting[] = {0x00, 0x01, 0x02, 0x06, 0x40, 0x7F, 0x80, 0x81, 0x82, 0xA0, 0xA1,
                                        0xA3, 0xAE, 0xD7, 0x86, 0xFE, 0xFF, 'O', 'p', 'u', 's', 'S'};
}

int main(int argc, char** argv) {
  return tirna::fuzz::run_corpus(argc, argv, {interesting}, [](const std::uint8_t* data, std::size_t size) {
    LLVMFuzzerTestOneInput(data, size);
  });
}
