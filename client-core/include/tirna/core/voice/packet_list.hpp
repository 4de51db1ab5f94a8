#pragma once
// Opus packets in order, kept in one buffer: a file of many tiny packets costs little more
// memory than the file itself.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tirna/common/bytes.hpp"

namespace tirna::core::voice {

class PacketList {
 public:
  void push_back(common::ByteView packet);

  std::size_t size() const noexcept { return ends_.size(); }
  bool empty() const noexcept { return ends_.empty(); }
  common::ByteView operator[](std::size_t index) const noexcept;

 private:
  common::Bytes data_;
  std::vector<std::size_t> ends_;
};

// What a voice-note reader finds: the Opus frames in file order and the samples to drop from
// the start of the decoded sound.
struct OpusPackets {
  PacketList frames;
  std::uint16_t pre_skip = 0;
};

}  // namespace tirna::core::voice
