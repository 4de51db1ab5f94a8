// The address readers' fuzz entry run over its corpus without libFuzzer. The replaced and
// inserted bytes lean on address delimiters, escapes and host characters.

#include <cstddef>
#include <cstdint>

#include "corpus_runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
constexpr std::uint8_t interesting[] = {':', '/', '\\', '?', '#', '@', '[', ']', '%', '.', '0', 'x', 'F',
                                        '-', ' ', '\t', '\n', 0x00, 0x7F, 0x80, 0xC3, 0xE2, 0xEF, 0xFF};
}

int main(int argc, char** argv) {
  return tirna::fuzz::run_corpus(argc, argv, {interesting}, [](const std::uint8_t* data, std::size_t size) {
    LLVMFuzzerTestOneInput(data, size);
  });
}
