/*
 * Relays media between the members of a room. A join answers the client's offer, wires its tracks
 * to the other members and starts renegotiations; a pump per incoming track then hands packets to
 * forward(). Stack callbacks and tasks refer to the server weakly and check that it is still
 * there. One mutex guards rooms, sources, forwards and the gone flags, and is not held across a
 * co_await, while a lock per participant keeps its offers one at a time. All departures go through
 * leave(), and shutdown() closes the connections before it stops the runtime.
 */
#include "tirna/testmedia/test_media_server.hpp"

#include <boost/asio/this_coro.hpp>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "tirna/common/diagnostics.hpp"
#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/mutex.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"
#include "tirna/platform/async/watch.hpp"
#include "tirna/platform/webrtc/sdp.hpp"

namespace tirna::testmedia {

namespace webrtc = platform::webrtc;
namespace async = platform::async;
using async::Task;
using common::Uuid;
using nlohmann::json;

namespace {

// Bounds on what a client must do in time: gathering, opening "signal", answering an offer.
constexpr auto kClientLimit = std::chrono::seconds(30);

webrtc::Codec with_feedback(webrtc::Codec codec) {
  webrtc::add_default_feedback(codec);
  return codec;
}
// The same two codecs configure each connection and describe each forwarded track, so payload
// types (111 here, 96 for video) agree on both sides and packets can be passed on unchanged.
webrtc::Codec opus() { return with_feedback({webrtc::MediaKind::audio, "audio/opus", 111, 48000, 2, "minptime=10;useinbandfec=1", {}}); }
webrtc::Codec vp8() { return with_feedback({webrtc::MediaKind::video, "video/VP8", 96, 90000, 0, "", {}}); }

// A set-once flag raised from the stack's threads.
class Flag {
 public:
  // Both halves of a watch come from one call, so this hands the pair to the private constructor,
  // which splits it.
  Flag() : Flag(async::make_watch()) {}
  void raise() {
    // Callbacks may raise the flag from different threads, so the setter is used under a lock.
    std::lock_guard lock(mutex_);
    if (setter_) setter_->set();
  }
  async::Watch watch() const { return watch_; }

 private:
  explicit Flag(std::pair<async::WatchSetter, async::Watch> flag)
      : setter_(std::move(flag.first)), watch_(std::move(flag.second)) {}
  std::mutex mutex_;
  std::optional<async::WatchSetter> setter_;
  async::Watch watch_;
};

// One track a participant sends.
struct Source {
  std::string mid;
  std::string name;  // "voice", "camera", "screen"
  // The first SSRC of the offer's section, or 0 when the offer names none.
  std::uint32_t ssrc = 0;
  webrtc::MediaKind kind = webrtc::MediaKind::audio;
  // Where a receiver's key-frame request goes: the sender's own track.
  std::weak_ptr<webrtc::RemoteTrack> track;
};

}  // namespace

struct Participant {
  Participant(Uuid room, Uuid user) : room(room), user(user), answers(async::make_channel<std::string>()) {}
  Uuid room;
  Uuid user;
  std::shared_ptr<webrtc::PeerConnection> pc;
  std::map<std::string, std::string> names_by_mid;  // from the offer and the join's "video" map
  std::map<std::string, std::uint32_t> ssrc_by_mid;
  Flag gathered;
  Flag signal_ready;
  std::shared_ptr<webrtc::DataChannel> signal;  // set once, before signal_ready
  // Held for a whole offer and answer, so a second offer cannot start while the first is still
  // open.
  async::Mutex negotiating;
  // Carries answers from the task that reads "signal" to the renegotiation that waits for one.
  std::pair<async::Sender<std::string>, async::Receiver<std::string>> answers;
  // Guarded by the server's mutex:
  std::vector<Source> sources;
  // The tracks this participant receives, not those it sends. The mid in the key keeps the camera
  // and screen of one origin apart.
  std::map<std::pair<Uuid, std::string>, std::shared_ptr<webrtc::LocalRtpTrack>> forwards;  // (origin, its mid)
  // Set once by leave() and not cleared, which makes a second leave() do nothing.
  bool gone = false;
};

struct TestMediaServer::Impl : std::enable_shared_from_this<Impl> {
  Impl(std::shared_ptr<webrtc::Stack> stack, TestMediaOptions options)
      : stack(std::move(stack)), options(std::move(options)) {}

  std::shared_ptr<webrtc::Stack> stack;
  TestMediaOptions options;
  async::Runtime runtime{2};

  mutable std::mutex mutex;
  std::map<Uuid, std::map<Uuid, std::shared_ptr<Participant>>> rooms;
  // Connections of participants that left, until their close has finished; shutting down waits
  // for them.
  std::vector<std::shared_ptr<webrtc::PeerConnection>> closing;

  Task<testnode::MediaReply> join(Uuid room, Uuid user, std::string body);
  void renegotiate(std::shared_ptr<Participant> participant);
  void leave(const std::shared_ptr<Participant>& participant);
  // The last step of a departure, called when the close has finished. It takes the mutex itself,
  // so the caller must not hold it.
  void closed(const std::shared_ptr<webrtc::PeerConnection>& pc) {
    std::lock_guard lock(mutex);
    std::erase(closing, pc);
  }
  bool has_left(const Participant& participant) const {
    std::lock_guard lock(mutex);
    return participant.gone;
  }
  void forward(const Participant& from, const std::string& mid, const common::Bytes& packet);
  void add_source(const std::shared_ptr<Participant>& participant, std::shared_ptr<webrtc::RemoteTrack> track);
  // Adds the forwarded track of `origin`'s `source` to `target`; under `mutex`.
  void add_forward(Participant& target, const Participant& origin, const Source& source);
  void shutdown();
};

namespace {

using Weak = std::weak_ptr<TestMediaServer::Impl>;

// Runs until the track yields no more packets. The server is locked anew for each packet, so a
// task waiting for the next one does not keep it alive.
Task<void> pump(Weak server, std::shared_ptr<Participant> from, std::shared_ptr<webrtc::RemoteTrack> track) {
  for (;;) {
    auto packet = co_await track->read_rtp();
    if (!packet) co_return;
    if (auto alive = server.lock()) alive->forward(*from, track->mid(), *packet);
  }
}

Task<void> serve_signal(Weak server, std::shared_ptr<Participant> participant) {
  // A closed channel is a participant gone as much as its leave message.
  for (;;) {
    auto message = co_await participant->signal->receive();
    if (!message) break;
    if (!std::holds_alternative<std::string>(*message)) continue;
    // With exceptions turned off, text that is not JSON gives a value that is no object, and the
    // next line skips it like any other unknown message.
    const json value = json::parse(std::get<std::string>(*message), nullptr, false);
    if (!value.is_object() || !value.contains("type") || !value["type"].is_string()) continue;
    if (value["type"] == "leave") break;
    if (value["type"] == "answer" && value.contains("sdp") && value["sdp"].is_string()) {
      participant->answers.first.send(value["sdp"].get<std::string>());
    }
  }
  if (auto alive = server.lock()) alive->leave(participant);
}

class Events final : public webrtc::PeerEvents {
 public:
  // Both references are weak because the participant holds the connection and the connection is
  // given these events; a strong reference back could keep them all alive.
  Events(Weak server, std::weak_ptr<Participant> participant, async::Executor executor)
      : server_(std::move(server)), participant_(std::move(participant)), executor_(std::move(executor)) {}

  void on_gathering_state(webrtc::GatheringState state) override {
    if (auto participant = participant_.lock(); participant && state == webrtc::GatheringState::complete) {
      participant->gathered.raise();
    }
  }
  void on_connection_state(webrtc::ConnectionState state) override {
    // A connection that is merely disconnected counts as lost too: the participant is let go and
    // has to join again.
    if (state != webrtc::ConnectionState::failed && state != webrtc::ConnectionState::disconnected) return;
    auto server = server_.lock();
    auto participant = participant_.lock();
    if (server && participant) server->leave(participant);
  }
  void on_remote_track(std::shared_ptr<webrtc::RemoteTrack> track) override {
    auto server = server_.lock();
    auto participant = participant_.lock();
    if (server && participant) server->add_source(participant, std::move(track));
  }
  void on_data_channel(std::shared_ptr<webrtc::DataChannel> channel) override {
    auto participant = participant_.lock();
    // Only the first channel labelled "signal" is used; any further one is ignored.
    if (!participant || channel->label() != "signal" || participant->signal) return;
    // The channel is stored before the flag is raised, because a renegotiation reads `signal`
    // without a lock as soon as it sees the flag.
    participant->signal = std::move(channel);
    async::spawn(executor_, serve_signal(server_, participant));
    participant->signal_ready.raise();
  }

 private:
  Weak server_;
  std::weak_ptr<Participant> participant_;
  async::Executor executor_;
};

// The track names of the offer's sections: its audio is the voice, its video sections what the
// join's "video" map says (camera when it says nothing).
void read_offer(Participant& participant, const std::string& offer, const json& video) {
  for (const auto& section : webrtc::sdp::media_sections(offer)) {
    if (section.media != "audio" && section.media != "video") continue;
    std::string name = "voice";
    if (section.media == "video") {
      // A map of {"1": "screen"} makes the section with mid 1 the screen. A missing mid or any
      // other value gives camera.
      const auto kind = video.is_object() ? video.find(section.mid) : video.end();
      name = kind != video.end() && kind->is_string() && *kind == "screen" ? "screen" : "camera";
    }
    participant.names_by_mid[section.mid] = name;
    if (!section.ssrcs.empty()) participant.ssrc_by_mid[section.mid] = section.ssrcs.front();
  }
}

testnode::MediaReply refusal(int status, const std::string& text) { return {status, json{{"error", text}}.dump()}; }

}  // namespace

Task<testnode::MediaReply> TestMediaServer::Impl::join(Uuid room, Uuid user, std::string body) {
  const json request = json::parse(body, nullptr, false);
  if (!request.is_object() || !request.contains("offer") || !request["offer"].is_object() ||
      !request["offer"].contains("sdp") || !request["offer"]["sdp"].is_string()) {
    co_return refusal(400, "the join carries no offer");
  }
  const std::string offer = request["offer"]["sdp"].get<std::string>();
  auto participant = std::make_shared<Participant>(room, user);
  // Must come before the remote description is set: that can announce tracks, and add_source then
  // looks up their names and SSRCs in these maps.
  read_offer(*participant, offer, request.contains("video") ? request["video"] : json());

  webrtc::Configuration configuration;
  configuration.bind_addresses = options.bind_addresses;
  configuration.codecs = {opus(), vp8()};
  auto events = std::make_shared<Events>(weak_from_this(), participant, runtime.executor());
  auto pc = stack->create_peer_connection(std::move(configuration), std::move(events));
  if (!pc) co_return refusal(500, pc.error().text());
  participant->pc = *pc;
  webrtc::SessionDescription remote{webrtc::SdpType::offer, offer};
  // A description that cannot be applied is blamed on the client with 400; the failures of later
  // steps answer 500.
  if (auto set = co_await participant->pc->set_remote_description(std::move(remote)); !set) {
    co_return refusal(400, set.error().text());
  }
  auto answer = co_await participant->pc->create_answer();
  if (!answer) co_return refusal(500, answer.error().text());
  if (auto set = co_await participant->pc->set_local_description(*answer); !set) co_return refusal(500, set.error().text());
  // Waiting for gathering lets the answer carry the candidates. The result is ignored, so after 30
  // seconds the join goes on with whatever description there is.
  const async::Watch gathered = participant->gathered.watch();
  (void)co_await async::with_timeout(gathered.wait(), kClientLimit);
  // Taken before forwarded tracks are added, so the reply answers only the client's own offer. The
  // others' tracks follow in an offer on "signal".
  auto local = participant->pc->local_description();
  if (!local) co_return refusal(500, "no local description");

  std::shared_ptr<Participant> replaced;
  std::vector<std::shared_ptr<Participant>> others;
  {
    std::lock_guard lock(mutex);
    auto& members = rooms[room];
    if (auto found = members.find(user); found != members.end()) replaced = found->second;
    members[user] = participant;
    // Links the newcomer with each other member in both directions, under one lock. Forwards are
    // added only here, from the sources recorded by then.
    for (auto& [id, other] : members) {
      if (other == participant || other == replaced) continue;
      others.push_back(other);
      for (const auto& source : other->sources) add_forward(*participant, *other, source);
      for (const auto& source : participant->sources) add_forward(*other, *participant, source);
    }
  }
  // leave() locks the mutex itself, so it is called after the block above has released it.
  if (replaced) leave(replaced);
  renegotiate(participant);
  for (auto& other : others) renegotiate(other);
  co_return testnode::MediaReply{200, json{{"sdp", local->sdp}}.dump()};
}

void TestMediaServer::Impl::add_source(const std::shared_ptr<Participant>& participant,
                                       std::shared_ptr<webrtc::RemoteTrack> track) {
  // The values used when the offer said nothing about this mid: the name "camera" and SSRC 0.
  Source source{track->mid(), "camera", 0, track->kind(), track};
  if (auto name = participant->names_by_mid.find(track->mid()); name != participant->names_by_mid.end()) source.name = name->second;
  if (auto ssrc = participant->ssrc_by_mid.find(track->mid()); ssrc != participant->ssrc_by_mid.end()) source.ssrc = ssrc->second;
  {
    std::lock_guard lock(mutex);
    participant->sources.push_back(source);
  }
  async::spawn(runtime.executor(), pump(weak_from_this(), participant, std::move(track)));
}

void TestMediaServer::Impl::add_forward(Participant& target, const Participant& origin, const Source& source) {
  const std::string track_id = origin.user.to_string() + "-" + source.name;
  // The forwarded track keeps the sender's SSRC, as its packets are written without being
  // rewritten.
  webrtc::LocalTrackSpec spec{source.kind, origin.user.to_string(), track_id, track_id, source.ssrc,
                              source.kind == webrtc::MediaKind::audio ? opus() : vp8()};
  auto track = target.pc->add_track(std::move(spec));
  // If the track cannot be added, no entry is made, and forward() passes this target by.
  if (!track) return;
  // A receiver that lost the picture asks the sender, through the server, for a key frame.
  (*track)->on_key_frame_request([sender = source.track, user = origin.user, told = options.key_frame_requested] {
    // The handler holds copies and a weak track, so it does not depend on the server or keep the
    // sender's track alive. The callback is told only when the request was really passed on.
    auto origin_track = sender.lock();
    if (!origin_track || !origin_track->request_key_frame()) return;
    if (told) told(user);
  });
  target.forwards[{origin.user, source.mid}] = std::move(*track);
}

// The drop test comes first, so the observer does not see a packet lost on purpose.
void TestMediaServer::Impl::forward(const Participant& from, const std::string& mid, const common::Bytes& packet) {
  if (options.drop && options.drop(from.user, packet)) return;
  if (options.observer) options.observer(from.user, packet);
  // Targets are collected under the mutex and written to after it is released, so a write does not
  // hold up joins and departures. The shared pointers keep a track alive if it is removed in
  // between.
  std::vector<std::shared_ptr<webrtc::LocalRtpTrack>> targets;
  {
    std::lock_guard lock(mutex);
    const auto room = rooms.find(from.room);
    if (room == rooms.end()) return;
    for (const auto& [id, member] : room->second) {
      if (id == from.user) continue;
      const auto found = member->forwards.find({from.user, mid});
      if (found != member->forwards.end()) targets.push_back(found->second);
    }
  }
  for (const auto& track : targets) (void)track->write_rtp(packet);
}

namespace {

// One offer to the participant on "signal" and its answer.
Task<common::Result<void>> offer_and_answer(Participant& participant) {
  // The caller must hold `negotiating`. The offer is created only now, so it covers all track
  // changes made while earlier offers were being settled.
  auto offer = co_await participant.pc->create_offer();
  if (!offer) co_return std::unexpected(std::move(offer).error());
  if (auto set = co_await participant.pc->set_local_description(*offer); !set) co_return set;
  auto local = participant.pc->local_description();
  if (!local) co_return common::fail("the offer was not taken as the local description");
  const json message{{"type", "offer"}, {"sdp", local->sdp}};
  if (auto sent = co_await participant.signal->send_text(message.dump()); !sent) co_return sent;
  auto answer = co_await async::with_timeout(participant.answers.second.receive(), kClientLimit);
  // Two layers are unwrapped: the outer is empty when the time ran out, the inner when the channel
  // of answers yields nothing.
  if (!answer) co_return common::fail("no answer within 30 s");
  if (!*answer) co_return common::fail("\"signal\" closed before the answer");
  webrtc::SessionDescription remote{webrtc::SdpType::answer, std::move(**answer)};
  co_return co_await participant.pc->set_remote_description(std::move(remote));
}

// A renegotiation that fails leaves the participant's connection out of step with what the
// server sends: it is said so and the participant let go, whose client sees its connection close.
Task<void> renegotiation(Weak server, std::shared_ptr<Participant> participant) {
  const async::Watch signal_ready = participant->signal_ready.watch();
  auto ready = co_await async::with_timeout(signal_ready.wait(), kClientLimit);
  // Starts as a failure, which stands if the wait ends without the flag being set.
  common::Result<void> outcome = common::fail("\"signal\" did not open within 30 s");
  if (ready && *ready == async::WatchResult::set) {
    // The lock lasts to the end of this block, through offer and answer, and is released before
    // any leave() below.
    auto held = co_await participant->negotiating.lock();
    // A participant that left has its connection closing: nothing is offered on it any more.
    if (auto alive = server.lock(); !alive || alive->has_left(*participant)) co_return;
    outcome = co_await offer_and_answer(*participant);
  }
  if (outcome) co_return;
  auto alive = server.lock();
  // Failing is expected once the participant has left, for its connection is being closed, so
  // nothing is logged then.
  if (!alive || alive->has_left(*participant)) co_return;
  common::write_diagnostic("[testmedia] renegotiation with " + participant->user.to_string() + " failed, let go: " +
                           outcome.error().text());
  alive->leave(participant);
}

}  // namespace

// Only starts a task and returns, so callers do not wait for the client's answer.
void TestMediaServer::Impl::renegotiate(std::shared_ptr<Participant> participant) {
  async::spawn(runtime.executor(), renegotiation(weak_from_this(), std::move(participant)));
}

// Reached from a leave message, a closed channel, a lost connection, a failed renegotiation or a
// new join of the same user. These can coincide; the first call does the work.
void TestMediaServer::Impl::leave(const std::shared_ptr<Participant>& participant) {
  std::vector<std::shared_ptr<Participant>> others;
  {
    std::lock_guard lock(mutex);
    if (participant->gone) return;
    participant->gone = true;
    auto room = rooms.find(participant->room);
    if (room != rooms.end()) {
      auto found = room->second.find(participant->user);
      // The entry is compared as well as the user, so one already taken over by a newer join stays
      // in place.
      if (found != room->second.end() && found->second == participant) room->second.erase(found);
      for (auto& [id, other] : room->second) {
        for (auto it = other->forwards.begin(); it != other->forwards.end();) {
          if (it->first.first != participant->user) {
            ++it;
            continue;
          }
          (void)other->pc->remove_track(*it->second);
          it = other->forwards.erase(it);
        }
        others.push_back(other);
      }
      if (room->second.empty()) rooms.erase(room);
    }
    // Done under the same lock that removes the member, so shutdown() finds the connection either
    // in a room or in this list.
    closing.push_back(participant->pc);
  }
  for (auto& other : others) renegotiate(other);
  // The lambda captures nothing: its closure ends with this function while the coroutine runs on,
  // and only parameters are copied into the coroutine's frame.
  auto close = [](Weak server, std::shared_ptr<webrtc::PeerConnection> pc) -> Task<void> {
    (void)co_await pc->close();
    if (auto alive = server.lock()) alive->closed(pc);
  };
  async::spawn(runtime.executor(), close(weak_from_this(), participant->pc));
}

void TestMediaServer::Impl::shutdown() {
  std::vector<std::shared_ptr<webrtc::PeerConnection>> all;
  {
    std::lock_guard lock(mutex);
    for (auto& [id, room] : rooms) {
      for (auto& [user, participant] : room) all.push_back(participant->pc);
    }
    // With the rooms empty, forward() finds no targets for packets that still arrive during the
    // close.
    rooms.clear();
    all.insert(all.end(), closing.begin(), closing.end());
  }
  // A close already under way is waited for, so no stack thread outlives the runtime.
  runtime.block_on([](std::vector<std::shared_ptr<webrtc::PeerConnection>> all) -> Task<void> {
    for (auto& pc : all) (void)co_await pc->close();
  }(std::move(all)));
  // Stopped last, because the closes above and the tasks they finish run on it.
  runtime.stop();
}

// Held by shared_ptr because weak_from_this() needs a shared owner.
TestMediaServer::TestMediaServer(std::shared_ptr<webrtc::Stack> stack, TestMediaOptions options)
    : impl_(std::make_shared<Impl>(std::move(stack), std::move(options))) {}

TestMediaServer::~TestMediaServer() { impl_->shutdown(); }

testnode::MediaReply TestMediaServer::join(const Uuid& room, const Uuid& participant, const std::string& body) {
  // Blocks the calling thread until the reply is ready, which may take the full gathering limit.
  // Impl::join takes its arguments by value, so the task works on its own copies.
  return impl_->runtime.block_on(impl_->join(room, participant, body));
}

// An unknown room gives an empty list, as does one whose last member has left.
std::vector<Uuid> TestMediaServer::participants(const Uuid& room) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Uuid> users;
  if (auto found = impl_->rooms.find(room); found != impl_->rooms.end()) {
    for (const auto& [user, participant] : found->second) users.push_back(user);
  }
  return users;
}

}  // namespace tirna::testmedia
