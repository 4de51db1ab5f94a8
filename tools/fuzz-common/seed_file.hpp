#pragma once
// Writes one file of a seed corpus, for the seed makers: the body, behind the selector byte of a
// harness that routes its input by its first byte.

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "tirna/common/bytes.hpp"

namespace tirna::fuzz {

inline void write_seed(const std::filesystem::path& path, common::ByteView body) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

inline void write_seed(const std::filesystem::path& path, std::uint8_t selector, common::ByteView body) {
  common::Bytes seed{selector};
  seed.insert(seed.end(), body.begin(), body.end());
  write_seed(path, seed);
}

}  // namespace tirna::fuzz
