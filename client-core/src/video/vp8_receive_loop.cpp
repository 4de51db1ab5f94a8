/*
 * Drives one remote video track: RTP packets read from it go to a receiver, and an RTCP request
 * that comes back is written to the same track, until the track gives no more packets.
 */
#include "tirna/core/video/vp8_receive_loop.hpp"

#include "diagnostics.hpp"

namespace tirna::core::video {

platform::async::Task<void> vp8_receive_loop(RemoteVideoTrack& track, RemoteVideoInputs inputs, Clock clock) {
  auto receiver = Vp8Receiver::create(std::move(inputs), std::move(clock));
  if (!receiver) {
    detail::write_diagnostic("[video] декодер VP8 не создан: " + receiver.error().text());
    co_return;
  }
  // Also when the task is cancelled, the track's tiles leave the map with it.
  struct Finish {
    Vp8Receiver& receiver;
    ~Finish() { receiver.finish(); }
  } finish{**receiver};
  while (auto packet = co_await track.next_rtp()) {
    if (auto request = (*receiver)->on_packet(*packet)) {
      // A failed send is logged and the loop goes on: while a key frame is still needed, a later
      // packet makes the receiver ask again.
      if (auto sent = co_await track.write_rtcp(std::move(*request)); !sent) {
        detail::write_diagnostic("[video] PLI не отправлен: " + sent.error().text());
      }
    }
  }
}

}  // namespace tirna::core::video
