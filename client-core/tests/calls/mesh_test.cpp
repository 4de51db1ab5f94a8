// Mesh links on the in-memory stack: invitation and answer, glare, capacity, links given up.

#include "calls_test_support.hpp"
#include "tirna/core/calls/mesh.hpp"
#include "tirna/core/calls/rtp.hpp"
#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"
#include "tirna/platform/async/watch.hpp"
#include "tirna/platform/webrtc/fake_stack.hpp"

namespace tirna::core::testing::calls_tests {
namespace {

using namespace std::chrono_literals;
using platform::async::Task;
using crypto::CallSignal;

const common::Uuid kCall = *common::Uuid::parse("0a110000-0000-4000-8000-000000000001");
// The order of these two ids matters: in a glare the side with the larger id takes the other's
// offer, so swapping the values would turn the expected choices round.
const common::Uuid kLow = *common::Uuid::parse("10000000-0000-4000-8000-000000000001");
const common::Uuid kHigh = *common::Uuid::parse("f0000000-0000-4000-8000-000000000001");

// A clock the test moves.
struct TestClock {
  // Shared with the function clock() returns, so a store made by the test is seen by meshes that
  // already hold their clock. The unit is whole seconds, starting at 0.
  std::shared_ptr<std::atomic<std::int64_t>> seconds = std::make_shared<std::atomic<std::int64_t>>(0);
  calls::MonotonicClock clock() const {
    return [seconds = seconds] { return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds->load())); };
  }
};

// The signals a participant sent.
struct Outbox {
  // Shared with the senders handed out and guarded, because a signal may be pushed from a runtime
  // thread; all() returns a copy for the same reason.
  std::shared_ptr<Guarded<std::vector<CallSignal>>> sent = std::make_shared<Guarded<std::vector<CallSignal>>>();
  calls::SignalSender sender() const {
    // The coroutine reaches `sent` through the closure, so the SignalSender has to stay alive
    // until the Task it returned has finished.
    return [sent = sent](CallSignal signal) -> Task<void> {
      sent->with([&](auto& list) { list.push_back(std::move(signal)); });
      co_return;
    };
  }
  std::vector<CallSignal> all() const { return sent->with([](const auto& list) { return list; }); }
};

class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  template <class T>
  T run(Task<T> task) {
    return runtime_.block_on(std::move(task));
  }
  // A mesh of `user`, kept by the fixture.
  calls::MeshCallSession* mesh(common::Uuid user) {
    // The meshes of one test share the stack and the clock, so moving the clock ages the links of
    // all of them at once.
    calls::CallNetwork network{stack_, table_lookup({}), "127.0.0.1"};
    auto made = std::make_unique<calls::MeshCallSession>(kCall, kCall, user, std::nullopt, std::nullopt, network, clock_.clock());
    made_.push_back(std::move(made));
    // The pointer stays valid when made_ grows: the vector moves its unique_ptrs, not the sessions
    // they own.
    return made_.back().get();
  }
  // Polls `condition` (on the runtime) until it holds or a generous bound passes.
  bool eventually(std::function<Task<bool>()> condition) {
    // 3000 rounds of 10 ms give about 30 s, plus the time the condition takes. Each round calls
    // the function again, since a Task runs once. The sleep blocks the test's thread and leaves
    // the runtime's threads free to make progress.
    for (int i = 0; i < 3000; ++i) {
      if (run(condition())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Leaves every mesh the test made, as a room does, so no receive loop outlives the test.
  void TearDown() override {
    for (auto& made : made_) run(made->close_all());
  }

  // Declared before made_ and therefore destroyed after it, so the runtime is still there while
  // the meshes are torn down.
  platform::async::Runtime runtime_{2};
  std::vector<std::unique_ptr<calls::MeshCallSession>> made_;
  std::shared_ptr<platform::webrtc::Stack> stack_ = platform::webrtc::fake_stack();
  TestClock clock_;
};

// Returns a reference into `sent`. Callers pass the temporary from all(), which dies at the end of
// the statement, so they must copy the invite or its sdp there and then. Anything but exactly one
// signal, an invite, throws.
const CallSignal::Invite& invite_in(const std::vector<CallSignal>& sent) {
  if (sent.size() != 1 || !std::holds_alternative<CallSignal::Invite>(sent[0].value)) throw std::runtime_error("no invite");
  return std::get<CallSignal::Invite>(sent[0].value);
}

TEST_F(MeshTest, InviteAcceptAndVoiceReachesTheMixer) {
  auto a = mesh(kLow), b = mesh(kHigh);
  Outbox outbox;
  run(calls::invite_peer(outbox.sender(), *a, kHigh));
  const auto invite = invite_in(outbox.all());
  EXPECT_EQ(invite.call_id, kCall);
  EXPECT_EQ(invite.from, kLow);
  EXPECT_EQ(invite.to, kHigh);
  EXPECT_TRUE(run(a->has_peer(kHigh)));
  EXPECT_FALSE(run(a->link_state(kHigh))) << "not connected before the answer";

  auto answer = run(calls::accept_invite(*b, kLow, invite.sdp));
  ASSERT_TRUE(answer) << answer.error().text();
  auto link = run(a->link_of(kHigh));
  ASSERT_TRUE(link);
  auto description = calls::parse_session_description(*answer, platform::webrtc::SdpType::answer);
  ASSERT_TRUE(description);
  // Applying the answer completes the exchange begun by invite_peer; from here both sides report
  // the link as connected.
  ASSERT_TRUE(run(link->pc->set_remote_description(*description)));
  EXPECT_TRUE(run(a->link_state(kHigh)));
  EXPECT_TRUE(run(b->link_state(kLow)));

  auto encoder = voice::new_opus_encoder();
  ASSERT_TRUE(encoder);
  // Silence is enough, as the check below asks whether the mixer has an entry for the sender, not
  // how loud it is.
  const common::Bytes silence(voice::FRAME_BYTES, 0);
  auto packet = voice::encode(*encoder, silence);
  ASSERT_TRUE(packet);
  // Sequence number 1 and timestamp 960 describe a first frame of 20 ms, which is 960 samples at
  // Opus's 48 kHz clock. The packet is taken in by b's own loop, hence the polling that follows.
  ASSERT_TRUE(link->voice_track->write_rtp(calls::rtp_packet({link->payload_type, 1, 960, link->ssrc}, *packet)));
  EXPECT_TRUE(eventually([&]() -> Task<bool> {
    co_return b->mixer->with([](const auto& mixer) { return mixer.contains(kLow); });
  }));
  EXPECT_EQ(b->recent_speakers(), std::vector<common::Uuid>{kLow});

  // A closed far side ends the link's loop: the link leaves the table and its audio the mixer.
  ASSERT_TRUE(run(calls::close_peer_connection(*link)));
  // The loop takes the link out of the table first and its audio out of the mixer after.
  EXPECT_TRUE(eventually([&]() -> Task<bool> {
    // Both conditions are tested in one poll, so a look that falls between the two removals simply
    // leads to another round.
    const bool linked = co_await b->has_peer(kLow);
    co_return !linked && !b->mixer->with([](const auto& mixer) { return mixer.contains(kLow); });
  }));
}

TEST_F(MeshTest, GlareOnlyTheLargerIdAccepts) {
  auto low = mesh(kLow), high = mesh(kHigh);
  Outbox from_low, from_high;
  // Both sides invite before either has seen the other's offer, so each holds a pending link to
  // the other when the choices are made.
  run(calls::invite_peer(from_low.sender(), *low, kHigh));
  run(calls::invite_peer(from_high.sender(), *high, kLow));
  const auto low_offer = invite_in(from_low.all()).sdp;
  const auto high_offer = invite_in(from_high.all()).sdp;
  EXPECT_EQ(run(calls::choose_for_invite(*low, kHigh, high_offer)), calls::InviteChoice::ignore);
  EXPECT_EQ(run(calls::choose_for_invite(*high, kLow, low_offer)), calls::InviteChoice::replace);
  // A random id has no link in this mesh, so there is nothing to settle and the invitation is
  // accepted.
  EXPECT_EQ(run(calls::choose_for_invite(*high, common::Uuid::random_v4(), low_offer)), calls::InviteChoice::accept);

  // The larger side answers the smaller side's offer in place of its own pending link, which it
  // closes as the room does on a replacement; exactly one connected link remains.
  auto replaced = run(high->link_of(kLow));
  auto answer = run(calls::accept_invite(*high, kLow, low_offer));
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_NE(run(high->link_of(kLow)), replaced);
  ASSERT_TRUE(run(calls::close_peer_connection(*replaced)));
  auto link = run(low->link_of(kHigh));
  ASSERT_TRUE(run(link->pc->set_remote_description(platform::webrtc::SessionDescription{platform::webrtc::SdpType::answer, *answer})));
  EXPECT_TRUE(run(low->link_state(kHigh)));
  EXPECT_TRUE(run(high->link_state(kLow)));
  // A connected link is kept against an invitation that adds video, replaced by one without.
  EXPECT_EQ(run(calls::choose_for_invite(*high, kLow, "v=0\r\nm=audio 9 x 111\r\nm=video 9 x 96\r\n")),
            calls::InviteChoice::ignore);
  EXPECT_EQ(run(calls::choose_for_invite(*high, kLow, low_offer)), calls::InviteChoice::replace);
}

TEST_F(MeshTest, CapacityIsFourParticipants) {
  auto self = mesh(kLow);
  Outbox outbox;
  std::vector<common::Uuid> peers;
  // The limit of four counts the mesh's own user, so three peers fill it. These links are still
  // pending, which shows that unanswered invitations take up places too.
  for (int i = 0; i < 3; ++i) {
    peers.push_back(common::Uuid::random_v4());
    run(calls::invite_peer(outbox.sender(), *self, peers.back()));
  }
  ASSERT_EQ(outbox.all().size(), 3u);
  const auto fourth = common::Uuid::random_v4();
  RecordedDiagnostics recorded;
  run(calls::invite_peer(outbox.sender(), *self, fourth));
  const std::string lines = recorded.text();
  const std::string refused = message("core-check-capacity-1", {{"MAX_MESH_PARTICIPANTS", "4"}, {"others", "3"}});
  EXPECT_NE(lines.find("[room] не смог пригласить " + fourth.to_string() + ": " + refused), std::string::npos) << lines;
  EXPECT_EQ(outbox.all().size(), 3u) << "nothing sent for the fourth";
  EXPECT_FALSE(run(self->has_peer(fourth)));
  // Replacing the link of one of the three is not a fourth participant.
  EXPECT_TRUE(run(calls::check_capacity(*self, peers[0])));
}

TEST_F(MeshTest, APendingLinkIsGivenUpAfterTwentySeconds) {
  auto self = mesh(kLow);
  Outbox outbox;
  for (int i = 0; i < 3; ++i) run(calls::invite_peer(outbox.sender(), *self, common::Uuid::random_v4()));
  run(calls::invite_peer(outbox.sender(), *self, kHigh));  // refused: three links pending
  EXPECT_FALSE(run(self->has_peer(kHigh)));
  // The three links were made at second 0, so they are 20 s old here and are still kept; one
  // second later they are past the limit and their places become free.
  clock_.seconds->store(20);
  EXPECT_FALSE(run(calls::check_capacity(*self, kHigh))) << "still pending at exactly 20 s";
  clock_.seconds->store(21);
  EXPECT_TRUE(run(calls::check_capacity(*self, kHigh))) << "the unanswered invitations were given up";
  run(calls::invite_peer(outbox.sender(), *self, kHigh));
  EXPECT_TRUE(run(self->has_peer(kHigh)));
  // The link was made at second 21 and has not aged yet. This user has the smaller id, so its own
  // invitation stands and the incoming one is ignored.
  EXPECT_EQ(run(calls::choose_for_invite(*self, kHigh, "")), calls::InviteChoice::ignore)
      << "a fresh pending link still settles glare";
  // The link dates from second 21, so at 42 it is 21 s old, one second past the limit.
  clock_.seconds->store(42);
  EXPECT_EQ(run(calls::choose_for_invite(*self, kHigh, "")), calls::InviteChoice::accept)
      << "an expired pending link no longer stands in the way";
}


// A remote track that stays open and silent after its first packets.
class SilentTrack final : public platform::webrtc::RemoteTrack {
 public:
  const std::string& id() const noexcept override { return name_; }
  const std::string& stream_id() const noexcept override { return name_; }
  const std::string& mid() const noexcept override { return name_; }
  platform::webrtc::MediaKind kind() const noexcept override { return platform::webrtc::MediaKind::audio; }
  Task<std::optional<common::Bytes>> read_rtp() override { return packets_.second.receive(); }
  common::Result<void> request_key_frame() override { return common::fail("a voice track"); }
  void deliver(common::Bytes packet) { packets_.first.send(std::move(packet)); }

 private:
  std::string name_ = "0";
  // Holding the sending end as well keeps the channel open for as long as the track lives. Once
  // the delivered packets are read, read_rtp therefore waits and does not report an end, which is
  // the state the forwarder has to be freed from.
  std::pair<platform::async::Sender<common::Bytes>, platform::async::Receiver<common::Bytes>> packets_ =
      platform::async::make_channel<common::Bytes>();
};

TEST_F(MeshTest, AForwarderLetsASilentTrackGoOnceItsLinkIsLost) {
  auto track = std::make_shared<SilentTrack>();
  auto [inbound, queue] = platform::async::make_channel<common::Bytes>();
  auto [lost_setter, lost] = platform::async::make_watch();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // Everything is passed as a parameter, not captured: a coroutine copies its parameters into its
  // own frame, while captures would vanish with this temporary lambda as the spawned task still
  // runs.
  platform::async::spawn(runtime_.executor(), [](auto track, auto inbound, auto lost, auto ended) -> Task<void> {
    co_await calls::forward_packets(std::move(track), std::move(inbound), std::move(lost));
    ended->store(true);
  }(track, inbound, lost, ended));
  track->deliver(common::Bytes{0x80, 1});
  // Getting the packet through first shows that the forwarder is running and reading the track
  // before the link is lost.
  EXPECT_EQ(run(queue.receive()), common::Bytes({0x80, 1}));

  // No packet follows, so the forwarder can return only by noticing this flag while its read is
  // still waiting; `ended` is stored after that return.
  lost_setter.set();
  EXPECT_TRUE(eventually([&]() -> Task<bool> { co_return ended->load(); })) << "the track is still read";
}

}  // namespace
}  // namespace tirna::core::testing::calls_tests
