#pragma once
// A media server for tests and local runs, over the project's WebRTC layer: it takes a client's
// join (offer in, answer out), forwards every participant's RTP packets to the others as they
// are (sealed payloads stay sealed), passes a receiver's key-frame request on to the sender,
// offers each participant the others' tracks by renegotiating on the "signal" data channel, and
// lets a participant leave ({"type":"leave"} or a lost connection), whereupon the others' offers
// no longer send its tracks.
//
// Forwarded tracks are named "<user id>-voice", "<user id>-camera" and "<user id>-screen", in a
// stream named by the user id; the camera and screen tell apart by the join's "video" map.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/platform/webrtc/peer_connection.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::testmedia {

struct TestMediaOptions {
  // The server's ICE host candidates.
  std::vector<std::string> bind_addresses = {"127.0.0.1:0"};
  // Sees every packet the server forwards, with its sender, before it is forwarded.
  std::function<void(const common::Uuid& from, common::ByteView packet)> observer = nullptr;
  // A packet it says yes to is lost on the way instead (a loss on purpose).
  std::function<bool(const common::Uuid& from, common::ByteView packet)> drop = nullptr;
  // Told each time a receiver's key-frame request is passed on to the sender `to`.
  std::function<void(const common::Uuid& to)> key_frame_requested = nullptr;
};

class TestMediaServer final : public testnode::MediaServer {
 public:
  explicit TestMediaServer(std::shared_ptr<platform::webrtc::Stack> stack, TestMediaOptions options = {});
  ~TestMediaServer() override;

  testnode::MediaReply join(const common::Uuid& room, const common::Uuid& participant, const std::string& body) override;

  // The participants of a room now.
  std::vector<common::Uuid> participants(const common::Uuid& room) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tirna::testmedia
