// libFuzzer entry point (Clang builds).

#include "fuzz_decoders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tirna::fuzz_mls::run_one(data, size);
  return 0;
}
