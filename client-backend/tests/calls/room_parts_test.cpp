// The room's parts without a node: the presence table, the block on joining while another device
// of the account is in the room, the mute and deafen machine, the key check, and the mesh room's
// handling of signals on the in-memory WebRTC stack.

#include <gtest/gtest.h>

#include <thread>

#include "backend_test_support.hpp"
#include "calls/call_state.hpp"
#include "calls/mesh_room.hpp"
#include "calls/presence_table.hpp"
#include "calls/room_handle.hpp"
#include "calls/room_task.hpp"
#include "tirna/core/calls/rtp.hpp"
#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/webrtc/fake_stack.hpp"

namespace tirna::backend::testing::calls_tests {
namespace {

using namespace std::chrono_literals;
using platform::async::Task;
using Signal = crypto::CallSignal;

// Drives the room code directly with hand-set instants, a clock the tests advance and recorded
// signals, so time limits are checked on their exact edges. The tests of links build two sides,
// each with its own outbox, room, mesh and presence table, over one shared in-memory stack. The
// test itself is the signalling path: it takes what one side's outbox recorded and hands it to
// handle_mesh_signal for the other, so a signal not carried over is never seen there. Link drops
// and voice pass through the stack instead and need polling.
const common::Uuid kConversation = *common::Uuid::parse("0c000000-0000-4000-8000-000000000001");
const common::Uuid kLow = *common::Uuid::parse("10000000-0000-4000-8000-000000000001");
const common::Uuid kHigh = *common::Uuid::parse("10000000-0000-4000-8000-000000000002");
const PresenceTable::Instant kStart{std::chrono::hours(1)};

TEST(PresenceTable, ExactlyTwentySecondsStillCountsAndAStaleEntryIsNoPresence) {
  PresenceTable table;
  // The result tells whether the user already counted as present before this call. The new time is
  // stored either way, which is why the call at 45 s returns false and still makes the user
  // present at 50 s.
  EXPECT_FALSE(table.mark_present(kLow, kStart));
  EXPECT_TRUE(table.mark_present(kLow, kStart + 20s));
  // The last mark is at 20 s, so 40 s is an age of exactly 20 s, the oldest that counts; one
  // nanosecond more drops the user.
  EXPECT_EQ(table.present_users(kStart + 40s), std::vector<common::Uuid>{kLow});
  EXPECT_TRUE(table.present_users(kStart + 40s + 1ns).empty());
  EXPECT_FALSE(table.mark_present(kLow, kStart + 45s)) << "25 s after the last presence";
  EXPECT_EQ(table.present_users(kStart + 50s), std::vector<common::Uuid>{kLow}) << "the time was refreshed";
  // The entry is only 5 s old here, so it is the removal and not its age that empties the list.
  table.remove(kLow);
  EXPECT_TRUE(table.present_users(kStart + 50s).empty());
}

TEST(OwnDeviceInRoom, RefusesAtNineteenWholeSecondsAndAllowsAtTwenty) {
  CallState call;
  call.own_presence[kConversation] = kStart;
  // The age is cut to whole seconds: 19.999 s counts as 19 and still blocks. At exactly 20 s
  // joining is allowed, whereas PresenceTable still counts an entry of that age.
  EXPECT_TRUE(own_device_in_room(call, kConversation, kStart + 19s + 999ms));
  EXPECT_FALSE(own_device_in_room(call, kConversation, kStart + 20s));
  EXPECT_FALSE(own_device_in_room(call, kLow, kStart)) << "another conversation";
}

TEST(RoomHandle, MuteAndDeafen) {
  platform::async::Runtime runtime{1};
  // Each call builds a fresh handle, so no case starts with flags left by another. The runtime is
  // declared first and therefore outlives the handles that use its executor.
  auto handle = [&] {
    return std::make_unique<RoomHandle>(Inbox<RoomCommand>(std::make_shared<Wake>()), RoomShared{}, nullptr,
                                        kConversation, runtime.executor());
  };
  struct Step {
    const char* name;
    std::function<void(RoomHandle&)> steps;
    bool muted, deafened;
  };
  // Deafening remembers the mute state it found, and undeafening brings it back. In the third case
  // muted is remembered, but unmuting clears both flags, so the later set_deafened(false) must not
  // mute again. In the fourth, a second deafening must not overwrite the remembered "unmuted" with
  // the mute that the first one caused.
  const Step cases[] = {
      {"deafen restores an unmuted microphone", [](RoomHandle& r) { r.set_deafened(true), r.set_deafened(false); }, false, false},
      {"deafen restores a muted microphone",
       [](RoomHandle& r) { r.set_muted(true), r.set_deafened(true), r.set_deafened(false); }, true, false},
      {"unmuting undeafens without restoring",
       [](RoomHandle& r) { r.set_muted(true), r.set_deafened(true), r.set_muted(false), r.set_deafened(false); }, false, false},
      {"deafening twice keeps the state from before",
       [](RoomHandle& r) { r.set_deafened(true), r.set_deafened(true), r.set_deafened(false); }, false, false},
      {"deafened mutes", [](RoomHandle& r) { r.set_deafened(true); }, true, true},
  };
  for (const auto& step : cases) {
    auto room = handle();
    step.steps(*room);
    EXPECT_EQ(room->muted(), step.muted) << step.name;
    EXPECT_EQ(room->deafened(), step.deafened) << step.name;
  }
  auto old = handle();
  old->set_muted(true);
  old->set_deafened(true);
  auto next = handle();
  // Three things must carry over: muted, deafened and the mute state remembered at deafening.
  // Without the last, undeafening the new room would open a microphone that the user had muted.
  next->inherit_audio_flags(*old);
  next->set_deafened(false);
  EXPECT_TRUE(next->muted()) << "the mute state from before deafening came along";
  EXPECT_FALSE(handle()->muted()) << "a new room starts unmuted";
}

// The signals a room sent.
struct Outbox {
  // Shared, so copies of an Outbox and the senders made from them all work on one list.
  std::shared_ptr<core::Guarded<std::vector<Signal>>> sent = std::make_shared<core::Guarded<std::vector<Signal>>>();
  core::calls::SignalSender sender() const {
    // The sender holds its own reference to the list. The coroutine reads it through the lambda
    // object, so a sender must live until its task has finished.
    return [sent = sent](Signal signal) -> Task<void> {
      sent->with([&](auto& list) { list.push_back(std::move(signal)); });
      co_return;
    };
  }
  template <class Kind>
  std::vector<Kind> of() const {
    // Returns copies in the order of sending, so back() is the latest signal of that kind.
    return sent->with([](const auto& list) {
      std::vector<Kind> found;
      for (const auto& signal : list) {
        if (const auto* kind = std::get_if<Kind>(&signal.value)) found.push_back(*kind);
      }
      return found;
    });
  }
};

class RoomPartsTest : public ::testing::Test {
 protected:
  RoomTask room_of(const Outbox& outbox) {
    // The room, its inbox and its signal sender share this one wake.
    auto wake = std::make_shared<Wake>();
    return RoomTask{nullptr, kConversation, {}, RoomLink{SignalSender(wake), kConversation, 1}, RoomShared{},
                    Inbox<RoomCommand>(wake), wake, clock_, nullptr, nullptr, outbox.sender()};
  }
  core::calls::MeshCallSession mesh_of(const common::Uuid& user) {
    // Each mesh gets the same stack_, which is what lets two of them connect to each other.
    return core::calls::MeshCallSession(crypto::call_room_id(kConversation), kConversation, user, std::nullopt,
                                        std::nullopt, core::calls::CallNetwork{stack_, {}, "127.0.0.1"});
  }
  template <class T>
  T run(Task<T> task) {
    return runtime_.block_on(std::move(task));
  }
  // Polls until `condition` holds or a generous bound passes.
  bool eventually(const std::function<Task<bool>()>& condition) {
    // At most 3000 rounds with 10 ms of sleep, so a condition that never holds costs about 30 s.
    // The condition is called anew each round because a task runs only once.
    for (int i = 0; i < 3000; ++i) {
      if (run(condition())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // One participant's room parts: what it sent, its room, its mesh and whom it has seen.
  struct Side {
    Outbox out;
    RoomTask room;
    core::calls::MeshCallSession mesh;
    PresenceTable seen;
  };
  Side side(const common::Uuid& user) {
    Outbox out;
    // The room's sender and the returned copy of the outbox share a list, so whatever the room
    // sends shows up in Side::out.
    return Side{out, room_of(out), mesh_of(user), {}};
  }
  // `low` and `high` linked: high accepts low's invitation, low takes the answer.
  void link(Side& low, Side& high) {
    run(core::calls::invite_peer(low.out.sender(), low.mesh, high.mesh.user_id));
    const auto invites = low.out.of<Signal::Invite>();
    // Counts the whole outbox, so link needs fresh sides: a second call on the same pair would
    // find two invitations. A failed ASSERT here leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(invites.size(), 1u);
    run(handle_mesh_signal(high.room, high.mesh, high.seen, Signal{invites.back()}));
    const auto answers = high.out.of<Signal::Answer>();
    ASSERT_EQ(answers.size(), 1u);
    run(handle_mesh_signal(low.room, low.mesh, low.seen, Signal{answers.back()}));
    ASSERT_TRUE(run(low.mesh.link_state(high.mesh.user_id)));
  }

  platform::async::Runtime runtime_{2};
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<platform::webrtc::Stack> stack_ = platform::webrtc::fake_stack();
};

TEST_F(RoomPartsTest, AFailedFirstKeyReadIsTriedAgainAndANewEpochInstalled) {
  int reads = 0;
  std::vector<std::uint64_t> installed;
  Outbox outbox;
  RoomTask room = room_of(outbox);
  room.current_key = [&](std::uint64_t) -> Task<common::Result<core::CallMediaKey>> {
    if (++reads == 1) co_return common::fail("the group is busy");
    // The counter scripts the reads: the first fails, the second gives epoch 3, later ones epoch
    // 4.
    co_return core::CallMediaKey{reads == 2 ? 3u : 4u, common::SecretBytes(16, 7)};
  };
  auto check = [&] {
    run(check_key_epoch(
        room, [] { return std::uint64_t{3}; },
        [&](const core::CallMediaKey& key) { installed.push_back(key.epoch); }));
  };
  check();  // fails
  check();  // the epoch the call sends with
  check();  // a member was removed: epoch 4
  EXPECT_EQ(reads, 3);
  // Epoch 3 was read but not installed, as the call already sends with it. Only the change to 4
  // reaches the installer.
  EXPECT_EQ(installed, std::vector<std::uint64_t>{4});
}

TEST_F(RoomPartsTest, ALostLinkIsInvitedAgainByTheSmallerIdOnly) {
  auto low = side(kLow), high = side(kHigh);
  link(low, high);
  (void)low.seen.mark_present(kHigh, clock_->now());
  (void)high.seen.mark_present(kLow, clock_->now());

  // The link drops; both still see each other's presence.
  auto dropped = run(high.mesh.link_of(kLow));
  ASSERT_TRUE(dropped);
  ASSERT_TRUE(run(core::calls::close_peer_connection(*dropped)));
  // The drop reaches each mesh in its own time. Both must have forgotten the peer before the
  // presence signals below, or the old link could still stand in the way of a new invitation.
  ASSERT_TRUE(eventually([&]() -> Task<bool> { co_return !co_await low.mesh.has_peer(kHigh); }));
  ASSERT_TRUE(eventually([&]() -> Task<bool> { co_return !co_await high.mesh.has_peer(kLow); }));

  // Still inside the 20 s for which the presence marks above count.
  clock_->advance(8s);
  run(handle_mesh_signal(high.room, high.mesh, high.seen, Signal{Signal::Presence{kLow}}));
  EXPECT_TRUE(high.out.of<Signal::Invite>().empty()) << "the larger id waits for the other's invitation";
  run(handle_mesh_signal(low.room, low.mesh, low.seen, Signal{Signal::Presence{kHigh}}));
  // One invitation comes from link and one from this presence. With a single inviting side, the
  // two cannot invite each other at the same moment.
  ASSERT_EQ(low.out.of<Signal::Invite>().size(), 2u) << "the smaller id invites again";
  EXPECT_EQ(low.out.of<Signal::Invite>().back().to, kHigh);
  // Left as a room leaves, so no link outlives the test.
  run(low.mesh.close_all());
  run(high.mesh.close_all());
}

TEST_F(RoomPartsTest, AConnectedLinkIgnoresVideoOffersAndKeepsItsLinkWhenReplacingFails) {
  auto low = side(kLow), high = side(kHigh);
  link(low, high);
  const auto linked = run(high.mesh.link_of(kLow));

  const auto offer = low.out.of<Signal::Invite>().back();
  Signal video{Signal::Invite{offer.call_id, kLow, kHigh, offer.sdp + "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"}};
  run(handle_mesh_signal(high.room, high.mesh, high.seen, video));
  // No media description at all, so no new connection can be built from it; the existing link must
  // not be given up before a replacement succeeds.
  Signal broken{Signal::Invite{offer.call_id, kLow, kHigh, "{\"type\":\"offer\"}"}};
  run(handle_mesh_signal(high.room, high.mesh, high.seen, broken));

  // The single answer is the one from link.
  EXPECT_EQ(high.out.of<Signal::Answer>().size(), 1u) << "neither invitation was answered";
  EXPECT_EQ(run(high.mesh.link_of(kLow)), linked);
  EXPECT_TRUE(run(high.mesh.link_state(kLow))) << "the old link stays connected";
  run(low.mesh.close_all());
  run(high.mesh.close_all());
}


TEST_F(RoomPartsTest, AFifthParticipantOfADirectCallIsRefusedAndNeverStarts) {
  ASSERT_TRUE(i18n::set_language("en"));
  Outbox outbox;
  RoomTask room = room_of(outbox);
  // Four others are already present, so this user would be the fifth.
  for (int i = 0; i < 4; ++i) room.present.push_back(common::Uuid::random_v4());
  // This copy reads the same queue that the room reports to.
  const SignalSender reports = room.link.signals;
  run(run_mesh_room(room));
  auto report = reports.take();
  ASSERT_TRUE(report.message);
  const auto* ended = std::get_if<BackendSignal::RoomEnded>(&report.message->value);
  ASSERT_TRUE(ended && ended->reason);
  EXPECT_EQ(ended->reason->text(), "the call is full: without the node's media server a call holds at most 4 participants");
  // RoomEnded was the only report, since the queue is now empty.
  EXPECT_FALSE(reports.take().message) << "no start and no participant list";
  EXPECT_TRUE(outbox.of<Signal::Presence>().empty()) << "the others are not told of this user";
}

TEST_F(RoomPartsTest, ALinkedParticipantIsActiveOnlyWhileTheirVoiceArrives) {
  auto low = side(kLow), high = side(kHigh);
  link(low, high);
  const auto active = [&]() -> Task<bool> {
    const auto listed = co_await mesh_participants(high.room, high.mesh, high.seen, {});
    co_return listed.size() == 1 && listed[0].user_id == kLow && listed[0].heard_recently;
  };
  EXPECT_FALSE(run(active())) << "linked, but nothing heard";

  auto encoder = core::voice::new_opus_encoder();
  ASSERT_TRUE(encoder);
  // One frame of zero samples is enough: what counts is that voice packets arrive, not how loud
  // they are.
  const auto packet = core::voice::encode(*encoder, common::Bytes(core::voice::FRAME_BYTES, 0));
  ASSERT_TRUE(packet);
  const auto to_high = run(low.mesh.link_of(kHigh));
  // Payload type and ssrc come from the link itself, so the packet matches the track it is written
  // to.
  ASSERT_TRUE(to_high->voice_track->write_rtp(
      core::calls::rtp_packet({to_high->payload_type, 1, 960, to_high->ssrc}, *packet)));
  EXPECT_TRUE(eventually(active));
  run(low.mesh.close_all());
  run(high.mesh.close_all());
}

}  // namespace
}  // namespace tirna::backend::testing::calls_tests
