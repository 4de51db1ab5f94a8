// The update readers' fuzz entry run over its corpus without libFuzzer. The first byte, which
// chooses the reader, is kept; the replaced and inserted bytes lean on names, lengths, version
// texts and base64.

#include <cstddef>
#include <cstdint>

#include "corpus_runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
constexpr std::uint8_t interesting[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x80, 0xFF, '/', '.', '0', '9',
                                        '-',  '+',  '\n', ' ',  '=',  'A',  0x1F, 0x8B};
}

int main(int argc, char** argv) {
  return tirna::fuzz::run_corpus(argc, argv, {interesting, 1}, [](const std::uint8_t* data, std::size_t size) {
    LLVMFuzzerTestOneInput(data, size);
  });
}
