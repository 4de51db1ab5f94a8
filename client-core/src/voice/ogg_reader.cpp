#include "tirna/core/voice/ogg_reader.hpp"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "opus_head.hpp"

namespace tirna::core::voice {
namespace {

constexpr std::size_t kFeedBytes = 64 * 1024;
// libogg gives every logical stream some 28 KiB of buffers, and a page naming a new one costs a
// sender 28 bytes: streams are let go at their last page, and a file that keeps more than this
// many open at once is read only up to there. A voice note has one.
constexpr std::size_t kMaxOpenStreams = 8;

struct Sync {
  ogg_sync_state state;
  Sync() { ogg_sync_init(&state); }
  ~Sync() { ogg_sync_clear(&state); }
  Sync(const Sync&) = delete;
  Sync& operator=(const Sync&) = delete;
};

struct Stream {
  ogg_stream_state state;
  explicit Stream(int serial) { ogg_stream_init(&state, serial); }
  ~Stream() { ogg_stream_clear(&state); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
};

void take_packet(common::ByteView packet, OpusPackets& found) {
  if (begins_with(packet, "OpusHead")) {
    if (const auto pre_skip = opus_head_pre_skip(packet)) found.pre_skip = *pre_skip;
    return;
  }
  if (begins_with(packet, "OpusTags")) return;
  found.frames.push_back(packet);
}

// Moves the page's packets out of its stream; false on a gap in the stream, a refused page or
// one stream too many.
bool read_page(ogg_page& page, std::map<int, Stream>& streams, OpusPackets& found) {
  const int serial = ogg_page_serialno(&page);
  if (!streams.contains(serial) && streams.size() == kMaxOpenStreams) return false;
  const auto it = streams.try_emplace(serial, serial).first;
  if (ogg_stream_pagein(&it->second.state, &page) != 0) return false;
  ogg_packet packet;
  int status = 0;
  while ((status = ogg_stream_packetout(&it->second.state, &packet)) == 1) {
    take_packet(common::ByteView(packet.packet, static_cast<std::size_t>(packet.bytes)), found);
  }
  if (ogg_page_eos(&page) != 0) streams.erase(it);
  return status == 0;
}

}  // namespace

OpusPackets ogg_opus_packets(common::ByteView file) {
  OpusPackets found;
  Sync sync;
  std::map<int, Stream> streams;
  std::size_t fed = 0;
  for (;;) {
    ogg_page page;
    const int status = ogg_sync_pageout(&sync.state, &page);
    if (status < 0) break;  // lost sync: a damaged page
    if (status == 1) {
      if (!read_page(page, streams, found)) break;
      continue;
    }
    if (fed == file.size()) break;  // a truncated last page
    const std::size_t chunk = std::min(kFeedBytes, file.size() - fed);
    char* buffer = ogg_sync_buffer(&sync.state, static_cast<long>(chunk));
    if (buffer == nullptr) break;
    std::memcpy(buffer, file.data() + fed, chunk);
    ogg_sync_wrote(&sync.state, static_cast<long>(chunk));
    fed += chunk;
  }
  return found;
}

}  // namespace tirna::core::voice
