/*
 * Builds the world a call test runs in: a media server on the GStreamer stack, a test node that
 * uses it, signed-in devices and a group conversation between them. SetUp creates the media server
 * before the node, which receives it as an option. A test then passes devices through connect,
 * which fills in device.session, and after that through conversation, which dereferences those
 * sessions. Packets the media server reports land in the Forwarded log, locked because they can
 * arrive while the test is running.
 */
#include "calls_test_support.hpp"

#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/session/levels_and_keys.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/platform/webrtc/gst_stack.hpp"

namespace tirna::core::testing {

void Forwarded::add(const common::Uuid& from, common::ByteView packet) {
  std::lock_guard lock(mutex_);
  packets_[from].emplace_back(packet.begin(), packet.end());
}

// Returns a copy made under the lock, so the caller can walk it while add keeps appending; an
// unknown sender gives an empty list.
std::vector<common::Bytes> Forwarded::of(const common::Uuid& from) const {
  std::lock_guard lock(mutex_);
  const auto found = packets_.find(from);
  return found == packets_.end() ? std::vector<common::Bytes>{} : found->second;
}

void CallsTest::SetUp() {
  ASSERT_TRUE(i18n::set_language("en"));
  testmedia::TestMediaOptions options;
  // Captures the shared_ptr, not the fixture, so the log lives as long as the observer does.
  options.observer = [forwarded = forwarded_](const common::Uuid& from, common::ByteView packet) {
    forwarded->add(from, packet);
  };
  media_ = std::make_shared<testmedia::TestMediaServer>(platform::webrtc::gst_stack(), std::move(options));
  testnode::TestNodeOptions node_options;
  node_options.media = media_;
  node_ = std::make_unique<testnode::TestNode>(std::move(node_options));
}

void CallsTest::connect(CallDevice& device) {
  const auto folder = folder_.path() / device.username;
  std::filesystem::create_directories(folder);
  auto store = run(Store::open(folder / kStoreFileName));
  ASSERT_TRUE(store) << store.error().text();
  auto session = run(finish_connect({.node_address = node_->address(),
                                     .profile_folder = folder,
                                     .username = device.username,
                                     .identity = identity_of(device.seed),
                                     .store = std::move(*store),
                                     .invite = std::nullopt,
                                     .secret_entered = true}));
  ASSERT_TRUE(session) << session.error().text();
  device.session = *session;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(run(upload_key_packages(*device.session)));
}

common::Uuid CallsTest::conversation(CallDevice& owner, const std::vector<CallDevice*>& members, bool encrypted) {
  std::vector<std::string> names;
  for (auto* member : members) names.push_back(member->username);
  auto id = run(start_group_conversation(*owner.session, names, encrypted));
  // Throws because gtest's ASSERT macros need a void function, and this one returns the id.
  if (!id) throw std::runtime_error("conversation: " + id.error().text());
  for (auto* member : members) {
    auto accepted = run(accept_pending_welcomes(*member->session));
    if (!accepted) throw std::runtime_error("welcome: " + accepted.error().text());
  }
  return *id;
}

}  // namespace tirna::core::testing
