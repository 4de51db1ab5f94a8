/*
 * Starts a node, registers users whose backends play a tone and record what they hear, then drives
 * a user into a room. The node comes first, as registration needs it. Each user's playback goes
 * into that user's own HeardAudio, which the tests query later.
 */
#include "call_users.hpp"

#include <algorithm>
#include <atomic>

#include "loopback_network.hpp"
#include "tirna/platform/webrtc/gst_stack.hpp"

namespace tirna::backend::testing {

CallNode::CallNode(bool mesh, testmedia::TestMediaOptions media_options) {
  testnode::TestNodeOptions options;
  if (!mesh) {
    media = std::make_shared<testmedia::TestMediaServer>(platform::webrtc::gst_stack(), std::move(media_options));
    options.media = media;
  }
  node = std::make_unique<testnode::TestNode>(std::move(options));
}

CallUser call_user(const testnode::TestNode& node, const std::filesystem::path& folder, std::string_view base,
                   core::calls::CallVideoSettings video) {
  static std::atomic<int> numbers{0};
  CallUser user;
  auto setup = std::make_shared<CallSetup>();
  setup->network = core::testing::loopback_network();
  setup->audio.options.test_tone = true;
  // The tap keeps a raw pointer to the HeardAudio; being heap-held, it keeps its address when the
  // CallUser is moved.
  setup->audio.playback_tap = user.heard->tap();
  setup->video = video;
  BackendOptions options;
  options.calls = std::move(setup);
  // The process-wide counter keeps names and profile folders apart: "alice" then "bob" may become
  // "alice1" and "bob2".
  const std::string name = std::string(base) + std::to_string(++numbers);
  user.user = register_user(node, folder / name, name, std::move(options));
  return user;
}

BackendEvent::RoomJoined join(CallUser& user, const common::Uuid& conversation_id, bool expect_encrypted) {
  user->send(BackendCommand::JoinRoom{conversation_id});
  auto joined = user->wait_for<BackendEvent::RoomJoined>();
  auto status = user->wait_for<BackendEvent::RoomStatus>();
  // An empty `encrypted` differs from true and from false, so an unreported protection throws too.
  if (status.encrypted != expect_encrypted) throw std::runtime_error("the room's media protection is not as expected");
  return joined;
}

bool lists(const BackendEvent::RoomUpdate& update, const common::Uuid& other, bool speaking) {
  return std::any_of(update.participants.begin(), update.participants.end(), [&](const RoomParticipant& participant) {
    return participant.user_id == other && (!speaking || participant.heard_recently);
  });
}

}  // namespace tirna::backend::testing
