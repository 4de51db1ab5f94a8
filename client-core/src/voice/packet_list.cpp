/*
 * Keeps packets back to back in one buffer beside their end offsets: sizes 3 and 5 give ends 3 and
 * 8.
 */
#include "tirna/core/voice/packet_list.hpp"

namespace tirna::core::voice {

void PacketList::push_back(common::ByteView packet) {
  data_.insert(data_.end(), packet.begin(), packet.end());
  ends_.push_back(data_.size());
}

// The index must be that of a pushed packet. The view lasts until the next push_back, which may
// move the buffer.
common::ByteView PacketList::operator[](std::size_t index) const noexcept {
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return common::ByteView(data_).subspan(begin, ends_[index] - begin);
}

}  // namespace tirna::core::voice
