// The link-preview readers' fuzz entry run over its corpus without libFuzzer. The replaced and
// inserted bytes lean on markup, character references, JSON and address delimiters.

#include <cstddef>
#include <cstdint>

#include "corpus_runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
constexpr std::uint8_t interesting[] = {'<', '>', '/', '=', '"', '\'', '&', '#', ';', 'x', ' ', '\t', '\n', '{', '}',
                                        '[', ']', ':', ',', '\\', '.', '?', 0x00, 0x80, 0xC2, 0xE2, 0xFF};
}

int main(int argc, char** argv) {
  return tirna::fuzz::run_corpus(argc, argv, {interesting}, [](const std::uint8_t* data, std::size_t size) {
    LLVMFuzzerTestOneInput(data, size);
  });
}
