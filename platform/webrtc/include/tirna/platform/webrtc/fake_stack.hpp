#pragma once
// An in-memory stack with the interface of the real one, for the logic tests of the calls: its
// descriptions are small SDP texts that name the connection, two connections that hold each
// other's descriptions are connected at once, and packets and messages pass between them in
// memory. Events are reported on the calling thread.

#include <memory>
#include <string>
#include <vector>

#include "tirna/platform/webrtc/peer_connection.hpp"

namespace tirna::platform::webrtc {

struct FakeOptions {
  // Gathering completes as soon as a local description is set; false: it never does.
  bool gathers = true;
  // A track's sender lists its codec; false: the list is empty.
  bool sender_codecs = true;
  // STUN URLs that do not answer: like the real stack's probe, a connection raises a candidate
  // error for each configured before the first that does.
  std::vector<std::string> silent_stun{};
};

// Connections of one fake stack reach each other only.
std::shared_ptr<Stack> fake_stack(FakeOptions options = {});

}  // namespace tirna::platform::webrtc
