// Calls through the test node's media server, two backends on loopback: each hears the other's
// test tone, mute sends silence at the same pace, leaving ends the room once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "call_users.hpp"
#include "core_test_support.hpp"
#include "tirna/backend/room_videos.hpp"
#include "tirna/core/video/capture_state.hpp"

namespace tirna::backend::testing::calls_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

constexpr std::size_t kFifth = 9600;

bool silent(const std::vector<std::int16_t>& samples) { return rms(samples) < 60.0; }

// No second RoomClosed arrives after the first: the events up to a marker hold none.
void expect_no_more_closed(CallUser& user) {
  for (const auto& event : settle(*user.user.window)) {
    EXPECT_FALSE(event.is<E::RoomClosed>()) << "a second RoomClosed";
  }
}

class MediaServerRoomTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  CallNode net_{false};
  core::testing::TempFolder folder_;
};

TEST_F(MediaServerRoomTest, TwoParticipantsHearEachOtherMuteKeepsThePaceAndLeavingEndsTheRoomOnce) {
  CallUser alice = call_user(*net_.node, folder_.path(), "alice");
  CallUser bob = call_user(*net_.node, folder_.path(), "bob");
  NodeUsers users(*net_.node, folder_.path());
  const auto conversation = users.conversation(alice.user, {&bob.user});

  join(alice, conversation);
  join(bob, conversation);
  EXPECT_TRUE(alice.heard->wait_for(kHalfSecond, holds_tone)) << "alice does not hear bob's tone";
  EXPECT_TRUE(bob.heard->wait_for(kHalfSecond, holds_tone)) << "bob does not hear alice's tone";

  // Muted, alice's frames still come, 50 a second, but silent.
  alice->send(C::SetMuted{true});
  ASSERT_TRUE(bob.heard->wait_for(kFifth, silent)) << "bob still hears alice";
  const auto silent_from = std::chrono::steady_clock::now();
  const std::size_t played = bob.heard->played();
  ASSERT_TRUE(bob.heard->wait_for(kHalfSecond, silent, played + kHalfSecond))
      << "bob's playback stopped or was not silent while alice was muted";
  EXPECT_GE(std::chrono::steady_clock::now() - silent_from, std::chrono::milliseconds(400)) << "faster than real time";
  alice->send(C::SetMuted{false});
  EXPECT_TRUE(bob.heard->wait_for(kHalfSecond, holds_tone)) << "bob does not hear alice again after unmuting";

  // Bob's list names alice while she speaks; after she left it no longer does.
  bob->wait_for<E::RoomUpdate>([&](const E::RoomUpdate& update) { return lists(update, alice.id(), true); });
  alice->send(C::LeaveRoom{});
  const auto closed = alice->wait_for<E::RoomClosed>();
  EXPECT_FALSE(closed.reason.has_value());
  EXPECT_EQ(closed.conversation_id, conversation);
  expect_no_more_closed(alice);
  bob->wait_for<E::RoomUpdate>([&](const E::RoomUpdate& update) { return !lists(update, alice.id()); });
  bob->send(C::LeaveRoom{});
  EXPECT_FALSE(bob->wait_for<E::RoomClosed>().reason.has_value());
  expect_no_more_closed(bob);
}

// The newest camera picture of `user` in the room's remote video, if any.
std::optional<core::video::VideoTile> camera_of(const E::RoomJoined& room, const common::Uuid& user) {
  for (auto& tile : room.videos->remote_videos()) {
    if (tile.user == user && tile.kind == core::video::VideoSourceKind::Camera) return tile;
  }
  return std::nullopt;
}

// The camera test pattern's vertical stripes, 40 pixels wide, dark and light: along the middle
// row the red channel keeps changing between two levels.
bool shows_stripes(const core::video::VideoTile& tile) {
  const std::size_t row = tile.height / 2;
  int dark = 0, light = 0, changes = 0;
  bool was_light = false;
  for (std::size_t x = 0; x < tile.width; ++x) {
    const bool is_light = (*tile.picture)[(row * tile.width + x) * 4] > 128;
    (is_light ? light : dark)++;
    if (x > 0 && is_light != was_light) ++changes;
    was_light = is_light;
  }
  const int quarter = static_cast<int>(tile.width / 4);
  return dark > quarter && light > quarter && changes >= 5 && changes <= 12;
}

// Alice and Bob in one room through the media server, Alice's camera showing its test pattern.
struct CameraCall {
  CameraCall(CallNode& net, const std::filesystem::path& folder, core::calls::CallVideoSettings alice_video = {})
      : alice(call_user(*net.node, folder, "alice", alice_video)),
        bob(call_user(*net.node, folder, "bob")),
        users(*net.node, folder),
        conversation(users.conversation(alice.user, {&bob.user})),
        alice_room(join(alice, conversation)),
        bob_room(join(bob, conversation)) {
    alice_room.camera->enable_test_pattern();
    alice->send(C::SetCamera{true});
  }
  CallUser alice;
  CallUser bob;
  NodeUsers users;
  common::Uuid conversation;
  E::RoomJoined alice_room;
  E::RoomJoined bob_room;
};

TEST_F(MediaServerRoomTest, TheCameraPatternReachesTheOtherAndItsTileEndsWithTheLeaver) {
  CameraCall call(net_, folder_.path());
  auto& [alice, bob, users, conversation, alice_room, bob_room] = call;
  // Bob's room updates come every 300 ms: each is a moment to look at his remote video.
  std::optional<core::video::VideoTile> seen;
  bob->wait_for<E::RoomUpdate>([&](const E::RoomUpdate&) {
    seen = camera_of(bob_room, alice.id());
    return seen && shows_stripes(*seen);
  });
  ASSERT_TRUE(seen);
  EXPECT_GE(seen->counter, 1u);

  alice->send(C::LeaveRoom{});
  alice->wait_for<E::RoomClosed>();
  bob->wait_for<E::RoomUpdate>([&](const E::RoomUpdate&) { return !camera_of(bob_room, alice.id()); });
}

// A media server that loses one of the camera's packets (VP8, payload type 96) each time it is
// armed, and notes when it passes a key-frame request on to the sender.
struct Losses {
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> armed{false};
  std::atomic<Clock::rep> lost_at{0};
  std::atomic<Clock::rep> asked_at{0};  // the first request passed on after the loss
  static Clock::time_point when(const std::atomic<Clock::rep>& at) { return Clock::time_point(Clock::duration(at.load())); }
};

class KeyFrameRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  static testmedia::TestMediaOptions losing(std::shared_ptr<Losses> losses) {
    testmedia::TestMediaOptions options;
    options.drop = [losses](const common::Uuid&, common::ByteView packet) {
      if (packet.size() < 2 || (packet[1] & 0x7f) != 96) return false;
      bool armed = true;
      if (!losses->armed.compare_exchange_strong(armed, false)) return false;
      losses->asked_at = 0;
      losses->lost_at = Losses::Clock::now().time_since_epoch().count();
      return true;
    };
    options.key_frame_requested = [losses](const common::Uuid&) {
      Losses::Clock::rep none = 0;
      if (losses->lost_at.load() != 0) {
        losses->asked_at.compare_exchange_strong(none, Losses::Clock::now().time_since_epoch().count());
      }
    };
    return options;
  }
  std::shared_ptr<Losses> losses_ = std::make_shared<Losses>();
  CallNode net_{false, losing(losses_)};
  core::testing::TempFolder folder_;
};

// Camera packets lost on the way, one at a time, while Alice's encoder makes no key frame of its
// own: Bob's picture stands still after each loss until his client asked for a key frame, the
// server passed the request on to Alice and her next picture came as one. The times from the loss
// to the request and to the moving picture are recorded, not bounded.
TEST_F(KeyFrameRequestTest, ALostCameraPacketBringsAKeyFrameOnRequest) {
  using Clock = Losses::Clock;
  CameraCall call(net_, folder_.path(), {.periodic_key_frames = false});
  auto& [alice, bob, users, conversation, alice_room, bob_room] = call;
  const auto counter = [&] {
    const auto seen = camera_of(bob_room, alice.id());
    return seen ? seen->counter : 0;
  };
  bob->wait_for<E::RoomUpdate>([&](const E::RoomUpdate&) { return counter() >= 20; });

  for (int loss = 0; loss < 3; ++loss) {
    // A receiver asks at most once a second: the last request lies more than a second behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    losses_->lost_at = 0;
    losses_->asked_at = 0;
    losses_->armed = true;
    std::optional<Clock::time_point> moved;
    auto shown = counter();
    // Not a speed bound: without the request the picture would not move again at all.
    for (const auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until && !moved;) {
      const auto now_shown = counter();
      if (now_shown != shown && losses_->asked_at.load() != 0) moved = Clock::now();
      shown = now_shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(losses_->lost_at.load(), 0) << "loss " << loss << ": no camera packet went through the server";
    ASSERT_NE(losses_->asked_at.load(), 0) << "loss " << loss << ": no key frame was asked for";
    ASSERT_TRUE(moved) << "loss " << loss << ": the picture never moved again";
    const auto ms = [](Clock::duration d) {
      return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const auto lost = Losses::when(losses_->lost_at);
    RecordProperty("loss_" + std::to_string(loss) + "_asked_ms", ms(Losses::when(losses_->asked_at) - lost));
    RecordProperty("loss_" + std::to_string(loss) + "_moved_ms", ms(*moved - lost));
  }
}

}  // namespace
}  // namespace tirna::backend::testing::calls_tests
