// The history readers' fuzz entry run over its corpus without libFuzzer; the first byte, which
// picks the reader, is left alone.

#include <cstddef>
#include <cstdint>

#include "corpus_runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
constexpr std::uint8_t json_bytes[] = {'{', '}', '[', ']', '"', ':', ',', '\\', 'u', '0', '1', '-', '.', 'e',
                                       'n', 't', 'f', ' ', '\n', 0x00, 0x01, 0x20, 0x80, 0xC3, 0xED, 0xFF};
}

int main(int argc, char** argv) {
  return tirna::fuzz::run_corpus(argc, argv, {json_bytes, 1}, [](const std::uint8_t* data, std::size_t size) {
    LLVMFuzzerTestOneInput(data, size);
  });
}
