#pragma once
// Users of the call tests: each signed in through a backend whose rooms play the test tone into
// the call, reach the test node's media server over loopback only, and let the test listen to
// what their speaker would play.

#include <memory>
#include <string_view>

#include "heard_audio.hpp"
#include "signed_in_user.hpp"
#include "tirna/backend/call_setup.hpp"
#include "tirna/testmedia/test_media_server.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing {

struct CallUser {
  std::unique_ptr<HeardAudio> heard = std::make_unique<HeardAudio>();
  SignedInUser user;

  RecordingWindow* operator->() const { return user.window.get(); }
  const common::Uuid& id() const { return user.user_id; }
};

// The test node, with the test media server behind it unless `mesh` (a node without one).
struct CallNode {
  explicit CallNode(bool mesh, testmedia::TestMediaOptions media_options = {});
  std::shared_ptr<testmedia::TestMediaServer> media;
  std::unique_ptr<testnode::TestNode> node;
};

CallUser call_user(const testnode::TestNode& node, const std::filesystem::path& folder, std::string_view base,
                   core::calls::CallVideoSettings video = {});

// Joins the conversation's room and waits until the room reports its media protection.
BackendEvent::RoomJoined join(CallUser& user, const common::Uuid& conversation_id, bool expect_encrypted = true);

// Whether the user's list of participants names `other` (heard recently, when `speaking`).
bool lists(const BackendEvent::RoomUpdate& update, const common::Uuid& other, bool speaking = false);

}  // namespace tirna::backend::testing
