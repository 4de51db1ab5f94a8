// The sealed file opener's fuzz entry run over its corpus without libFuzzer; the flags and the
// first chunk's index are left alone.

#include <cstddef>
#include <cstdint>

#include "corpus_runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
// Length words of the pieces and sizes near the chunk's bounds.
constexpr std::uint8_t interesting[] = {0x00, 0x01, 0x02, 0x0F, 0x10, 0x11, 0x7F, 0x80, 0xFF};
}

int main(int argc, char** argv) {
  return tirna::fuzz::run_corpus(argc, argv, {interesting, 2}, [](const std::uint8_t* data, std::size_t size) {
    LLVMFuzzerTestOneInput(data, size);
  });
}
