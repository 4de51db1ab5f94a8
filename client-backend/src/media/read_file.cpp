/*
 * Reads a file into memory in 64 KiB chunks.
 */
#include "tirna/backend/media/read_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tirna::backend {

common::Result<common::Bytes> read_whole_file(const std::filesystem::path& file) {
  const auto failure = [] { return common::fail(std::strerror(errno)); };
  std::ifstream in(file, std::ios::binary);
  if (!in) return failure();
  common::Bytes bytes;
  char chunk[1 << 16];
  // A short last read fails the stream but still has bytes: 70000 bytes arrive as 65536, then
  // 4464, and the next count of 0 ends the loop.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  if (in.bad()) return failure();
  return bytes;
}

}  // namespace tirna::backend
