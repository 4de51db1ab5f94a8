// The picture readers' fuzz entry run over its corpus without libFuzzer. The replaced and inserted
// bytes lean on what the decoders look at: JPEG markers, PNG chunk bytes and lengths, base64.

#include <cstddef>
#include <cstdint>

#include "corpus_runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
constexpr std::uint8_t interesting[] = {0x00, 0x01, 0x02, 0x03, 0x08, 0x10, 0x7F, 0x80, 0xC0, 0xC2, 0xC4, 0xD8,
                                        0xD9, 0xDA, 0xDB, 0xDD, 0xE0, 0xFE, 0xFF, 'I', 'D', 'A', 'T', '='};
}

int main(int argc, char** argv) {
  return tirna::fuzz::run_corpus(argc, argv, {interesting}, [](const std::uint8_t* data, std::size_t size) {
    LLVMFuzzerTestOneInput(data, size);
  });
}
