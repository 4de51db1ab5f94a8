// Joining calls through the test media server with the real stack over loopback.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <atomic>
#include <nlohmann/json.hpp>

#include "calls_test_support.hpp"
#include "tirna/core/calls/media_join.hpp"
#include "tirna/core/calls/mesh.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/calls/rtp.hpp"
#include "tirna/core/session/levels_and_keys.hpp"
#include "tirna/crypto/sframe.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::core::testing::calls_tests {
namespace {

using namespace std::chrono_literals;
using platform::async::Task;
namespace webrtc = platform::webrtc;

constexpr auto kLimit = 30s;
const common::Bytes kSpoken{'s', 'p', 'o', 'k', 'e', 'n'};
const common::Bytes kForged{'f', 'o', 'r', 'g', 'e', 'd'};

// Sends sealed voice frames on the session's voice track every 10 ms until stopped. With
// `posing_as`, every other frame carries kForged under a sender id of that leaf.
struct VoiceSender {
  std::atomic<bool> stop{false};
  std::optional<std::uint32_t> posing_as;
  Task<void> run(calls::SfuSession& sfu, CallMediaKey key) {
    auto own = crypto::SframeSender::for_leaf(key.members.own_leaf, 0);
    auto posing = crypto::SframeSender::for_leaf(posing_as.value_or(0), 0);
    for (std::uint16_t sequence = 1; !stop.load(); ++sequence) {
      const bool forged = posing_as && sequence % 2 == 0;
      auto sealed = crypto::sframe::seal(forged ? posing : own, key.epoch, key.key, forged ? kForged : kSpoken);
      if (sealed) (void)sfu.voice_track->write_rtp(calls::rtp_packet({sfu.voice_pt, sequence, sequence * 960u, sfu.voice_ssrc}, *sealed));
      co_await platform::async::sleep(10ms);
    }
  }
};

// The remote tracks of the session until it holds the voice of each of `users`.
Task<std::map<std::string, std::shared_ptr<webrtc::RemoteTrack>>> voices_of(calls::SfuSession& sfu,
                                                                             std::vector<common::Uuid> users) {
  std::map<std::string, std::shared_ptr<webrtc::RemoteTrack>> voices;
  while (voices.size() < users.size()) {
    auto track = co_await platform::async::with_timeout(sfu.remote_tracks->receive(), kLimit);
    if (!track || !*track) throw std::runtime_error("a participant's voice did not arrive");
    for (const auto& user : users) {
      if ((**track)->id() == user.to_string() + "-voice") voices[user.to_string()] = **track;
    }
  }
  co_return voices;
}

// Whether what was spoken arrives on `user`'s track, opened with the call's key as that user's,
// within 20 of its frames, none of them opening to a forgery.
Task<bool> hears(webrtc::RemoteTrack& track, calls::SfuSession& sfu, const common::Uuid& user) {
  int spoken = 0;
  for (int i = 0; i < 500 && spoken < 20; ++i) {
    auto packet = co_await platform::async::with_timeout(track.read_rtp(), kLimit);
    if (!packet || !*packet) co_return false;
    auto payload = calls::rtp_payload(**packet);
    if (!payload) continue;
    const auto opened = sfu.shared->keys->open(user, *payload, crypto::sframe::now_ms());
    if (opened == kForged) co_return false;
    if (opened == kSpoken) ++spoken;
  }
  co_return spoken == 20;
}

Task<void> speak_until_stopped(VoiceSender& sender, calls::SfuSession& sfu, CallMediaKey key,
                               platform::async::WatchSetter done) {
  co_await sender.run(sfu, std::move(key));
  done.set();
}

// Whether `listener` hears on `track` what `speaker` says while the test speaks for it.
Task<bool> hears_while_speaking(webrtc::RemoteTrack& track, calls::SfuSession& listener, const common::Uuid& user,
                                calls::SfuSession& speaker, CallMediaKey key) {
  VoiceSender sender;
  auto [done, spoken] = platform::async::make_watch();
  platform::async::spawn(co_await boost::asio::this_coro::executor, speak_until_stopped(sender, speaker, std::move(key), std::move(done)));
  const bool heard = co_await hears(track, listener, user);
  sender.stop = true;
  (void)co_await spoken.wait();
  co_return heard;
}

// Whether the track ends once what is queued was read.
Task<bool> ends(webrtc::RemoteTrack& track) {
  for (int i = 0; i < 100000; ++i) {
    auto packet = co_await platform::async::with_timeout(track.read_rtp(), kLimit);
    if (!packet) co_return false;
    if (!*packet) co_return true;
  }
  co_return false;
}

class MediaJoinTest : public CallsTest {};

// GStreamer's pipelines of several connections in one process, every access checked, cannot keep
// a call's pace; the sessions' logic is checked under ThreadSanitizer by the other tests, and the
// calls' timing in the normal and the address-sanitizer builds.
#if defined(__SANITIZE_THREAD__)
#define SKIP_CALL_TIMING_UNDER_TSAN() GTEST_SKIP() << "too slow under ThreadSanitizer to hold a call's timing"
#else
#define SKIP_CALL_TIMING_UNDER_TSAN() (void)0
#endif

// Bob, a member holding the key, puts every other frame of his voice under a sender id of cat's
// leaf: the others hear his own frames and drop those, and cat's own voice still reaches them.
TEST_F(MediaJoinTest, ThreeJoinHearEachOtherSealedDropAnotherMembersSenderIdAndSeeALeaverEnd) {
  SKIP_CALL_TIMING_UNDER_TSAN();
  CallDevice ann{"ann", 0x41}, bob{"bob", 0x42}, cat{"cat", 0x43};
  connect(ann);
  connect(bob);
  connect(cat);
  const auto id = conversation(ann, {&bob, &cat});
  CallDevice* devices[] = {&ann, &bob, &cat};
  std::vector<calls::SfuSession> sessions;
  std::vector<CallMediaKey> keys;
  for (auto* device : devices) {
    auto joined = run(calls::media_join(*device->session, id, loopback_network()));
    ASSERT_TRUE(joined) << joined.error().text();
    ASSERT_TRUE(*joined) << "the node has a media server";
    ASSERT_TRUE((*joined)->shared->keys) << "the conversation's calls are encrypted";
    sessions.push_back(std::move(**joined));
    auto key = run(call_media_key(*device->session, id));
    ASSERT_TRUE(key && *key);
    keys.push_back(std::move(**key));
  }
  std::vector<std::unique_ptr<VoiceSender>> senders;
  for (std::size_t i = 0; i < 3; ++i) {
    senders.push_back(std::make_unique<VoiceSender>());
    if (i == 1) senders[i]->posing_as = keys[2].members.own_leaf;
    platform::async::spawn(runtime_.executor(), senders[i]->run(sessions[i], keys[i]));
  }
  const common::Uuid users[] = {ann.session->user_id(), bob.session->user_id(), cat.session->user_id()};

  std::vector<std::map<std::string, std::shared_ptr<webrtc::RemoteTrack>>> heard(3);
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<common::Uuid> others;
    for (std::size_t j = 0; j < 3; ++j) {
      if (j != i) others.push_back(users[j]);
    }
    heard[i] = run(voices_of(sessions[i], others));
    for (auto& [user, track] : heard[i]) {
      EXPECT_TRUE(run(hears(*track, sessions[i], *common::Uuid::parse(user)))) << devices[i]->username << " hears " << user;
    }
  }

  senders[2]->stop = true;
  run(sessions[2].leave());
  EXPECT_TRUE(run(ends(*heard[0][users[2].to_string()])));
  EXPECT_TRUE(run(ends(*heard[1][users[2].to_string()])));
  for (auto& sender : senders) sender->stop = true;

  // What the media server forwarded of the voice was sealed: never what was spoken, always an
  // SFrame header first.
  std::size_t voice_packets = 0;
  for (const auto& user : users) {
    for (const auto& packet : forwarded_->of(user)) {
      auto payload = calls::rtp_payload(packet);
      ASSERT_TRUE(payload);
      if (packet[1] != 111) continue;
      ++voice_packets;
      EXPECT_EQ((*payload)[0], crypto::sframe::kFormat);
      EXPECT_EQ(std::search(payload->begin(), payload->end(), kSpoken.begin(), kSpoken.end()), payload->end());
    }
  }
  EXPECT_GT(voice_packets, 0u);
  for (std::size_t i = 0; i < 2; ++i) run(sessions[i].leave());
}

// A room that lives on while others come and go: Ann stays while Bob and Cat join and leave in
// turn, 60 joins in all. Each newcomer reaches Ann's connection through the sections of those who
// left, so the last one is heard like the first.
TEST_F(MediaJoinTest, ARoomKeepsTakingNewcomersAfterSixtyJoinsAndLeaves) {
  SKIP_CALL_TIMING_UNDER_TSAN();
  CallDevice ann{"ann", 0x41}, bob{"bob", 0x42}, cat{"cat", 0x43};
  connect(ann);
  connect(bob);
  connect(cat);
  const auto id = conversation(ann, {&bob, &cat});
  auto stays = run(calls::media_join(*ann.session, id, loopback_network()));
  ASSERT_TRUE(stays && *stays) << (stays ? "no media server" : stays.error().text());
  calls::SfuSession& ann_sfu = **stays;
  constexpr int kJoins = 60;
  for (int join = 1; join <= kJoins; ++join) {
    CallDevice& newcomer = join % 2 ? bob : cat;
    auto joined = run(calls::media_join(*newcomer.session, id, loopback_network()));
    ASSERT_TRUE(joined && *joined) << "join " << join << ": " << (joined ? "no media server" : joined.error().text());
    auto voice = run(voices_of(ann_sfu, {newcomer.session->user_id()}));
    auto& track = *voice.begin()->second;
    if (join == kJoins) {
      auto key = run(call_media_key(*newcomer.session, id));
      ASSERT_TRUE(key && *key);
      EXPECT_TRUE(run(hears_while_speaking(track, ann_sfu, newcomer.session->user_id(), **joined, std::move(**key))))
          << "ann does not hear the last newcomer";
    }
    run((*joined)->leave());
    ASSERT_TRUE(run(ends(track))) << "join " << join << ": the leaver's voice did not end for ann";
  }
  run(ann_sfu.leave());
}

TEST_F(MediaJoinTest, RefusalsAndTheNodeWithoutAMediaServer) {
  CallDevice ann{"ann", 0x41}, bob{"bob", 0x42};
  connect(ann);
  connect(bob);
  const auto id = conversation(ann, {&bob}, false);
  const std::string token_path = "/v1/conversations/" + id.to_string() + "/media_token";
  const auto refusal_text = [&] {
    auto joined = run(calls::media_join(*ann.session, id, loopback_network()));
    return joined ? std::string(*joined ? "joined" : "no media server") : joined.error().text();
  };

  // A token the node never issued is refused by the media server.
  node_->set_reply(token_path, {.body = R"({"token":"forged","join_path":"/media/join/)" + id.to_string() + R"("})"});
  EXPECT_EQ(refusal_text(), message("core-media-join-1", {{"status", "403 Forbidden"}, {"body", "invalid media token"}}));
  node_->set_reply(token_path, {.body = R"({"token":"t","join_path":"/media/elsewhere"})"});
  EXPECT_EQ(refusal_text(), "no media server") << "a join answered 404";
  node_->set_reply(token_path, {.status = 404, .body = R"({"code":"not_found"})"});
  EXPECT_EQ(refusal_text(), "no media server");
  node_->set_reply(token_path, {.status = 503, .body = R"({"error":"медиасервер не настроен"})"});
  EXPECT_EQ(refusal_text(), "no media server") << "not configured, whatever the status";
  node_->set_reply(token_path, {.status = 500, .body = R"({"code":"nope"})"});
  EXPECT_NE(refusal_text(), "no media server") << "another status is an error";
  node_->clear_reply(token_path);

  // An unencrypted call: no key ring, and the join body's keys in order.
  auto joined = run(calls::media_join(*ann.session, id, loopback_network()));
  ASSERT_TRUE(joined && *joined) << (joined ? "" : joined.error().text());
  EXPECT_FALSE((*joined)->shared->keys);
  EXPECT_FALSE(run(calls::voice_encrypted(*ann.session, id)).value_or(true));
  const auto request = node_->last_request("/media/join/" + id.to_string());
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->header("Authorization"));
  const auto body = nlohmann::json::parse(request->body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"accept", "offer", "token", "video"}));
  EXPECT_EQ(request->body.find(R"("accept":["audio","video"],"offer":{"sdp":)"), 1u);
  EXPECT_EQ(body["video"].size(), 2u);
  run((*joined)->leave());

  // A call signal travels as a conversation message in the call envelope.
  run(calls::send_signal(*ann.session, id, crypto::CallSignal{crypto::CallSignal::Presence{ann.session->user_id()}}));
  auto fetched = run(fetch_new_messages(*bob.session, id));
  ASSERT_TRUE(fetched) << fetched.error().text();
  ASSERT_FALSE(fetched->empty());
  EXPECT_EQ(crypto::decode_call_envelope(fetched->back().text),
            crypto::CallSignal{crypto::CallSignal::Presence{ann.session->user_id()}});
}

TEST(JoinAddress, StaysOnTheNodesSchemeHostAndPort) {
  struct Case {
    std::string base, path;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"http://127.0.0.1:5000/v1", "/media/join/x", "http://127.0.0.1:5000/media/join/x"},
      {"http://127.0.0.1:5000/v1/v1/v1", "/j", "http://127.0.0.1:5000/j"},
      {"https://node.example/v1", "/j?room=1", "https://node.example/j?room=1"},
      {"http://127.0.0.1:5000/v1", "@other.example/j", std::nullopt},
      {"http://127.0.0.1:5000/v1", ".other.example/j", std::nullopt},
      {"http://127.0.0.1:5000/v1", "0/j", std::nullopt},
      {"http://127.0.0.1/v1", ":8080/j", std::nullopt},
      {"not an address/v1", "/j", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(calls::join_address(c.base, c.path), c.address) << c.base << " + " << c.path;
}

}  // namespace
}  // namespace tirna::core::testing::calls_tests
