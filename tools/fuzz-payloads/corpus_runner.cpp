// The peers' payload readers' fuzz entry run over its corpus without libFuzzer.

#include <cstddef>
#include <cstdint>

#include "corpus_runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
constexpr std::uint8_t json_bytes[] = {'{', '}', '[', ']', '"', ':', ',', '\\', 'u', '0', '1', '@', '-', '.', 'e',
                                       'n', 't', 'f', ' ', '\n', 0x00, 0x80, 0xC3, 0xED, 0xFE, 0xFF};
}

int main(int argc, char** argv) {
  return tirna::fuzz::run_corpus(argc, argv, {json_bytes}, [](const std::uint8_t* data, std::size_t size) {
    LLVMFuzzerTestOneInput(data, size);
  });
}
