// Calls over the real stack on loopback, through the test media server.
//
// Connect: from SfuSession::connect to a connection whose far side proved its certificate (the
// first "signal" message goes out), with the offer, the media server's answer and ICE between;
// its floor is the 5 s the offer may wait for gathering. Forwarding: packets one client sends on
// its voice track at a given rate, all of which must reach both other clients through the media
// server ("lost" counts those that did not); its floor is 1,000 packets per second, well above a
// participant's voice, camera and screen at the highest quality.

#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tirna/core/calls/rtp.hpp"
#include "tirna/core/calls/sfu_session.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"
#include "tirna/platform/webrtc/gst_stack.hpp"
#include "tirna/testmedia/test_media_server.hpp"

namespace {

using namespace tirna;
using namespace std::chrono_literals;
using platform::async::Task;
namespace calls = core::calls;

// The first payload byte of a packet of the measured round; warm-up and tail packets carry 0.
constexpr std::uint8_t kMeasured = 1;

const common::Uuid kRoom = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000b2");

template <class T>
T must(common::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().text());
  return std::move(*result);
}
void must(common::Result<void> result) {
  if (!result) throw std::runtime_error(result.error().text());
}

calls::CallNetwork loopback() {
  calls::CallNetwork network{platform::webrtc::gst_stack()};
  network.lookup = [](std::string, std::string) -> Task<std::vector<std::string>> { co_return std::vector<std::string>{"127.0.0.1"}; };
  network.public_target = "127.0.0.1";
  return network;
}

// connect, offer, the media server's answer applied, and the connection proven.
Task<calls::SfuSession> join(testmedia::TestMediaServer& server, common::Uuid user) {
  auto session = must(co_await calls::SfuSession::connect(std::nullopt, std::string("localhost"), std::nullopt, loopback()));
  const std::string offer = must(co_await calls::create_offer(session));
  const nlohmann::json body{{"offer", {{"sdp", offer}, {"type", "offer"}}}, {"token", "bench"}};
  // The server's join waits on a runtime of its own.
  testnode::MediaReply reply;
  std::thread([&] { reply = server.join(kRoom, user, body.dump()); }).join();
  if (reply.status != 200) throw std::runtime_error("join refused: " + reply.body);
  must(co_await session.apply_answer(nlohmann::json::parse(reply.body)["sdp"].get<std::string>()));
  must(co_await session.signal->send_text(R"({"type":"bench"})"));
  co_return session;
}

void BM_ConnectToConnected(benchmark::State& state) {
  platform::async::Runtime runtime(4);
  testmedia::TestMediaServer server(platform::webrtc::gst_stack());
  for (auto _ : state) {
    auto session = runtime.block_on(join(server, common::Uuid::random_v4()));
    state.PauseTiming();
    runtime.block_on(session.leave());
    state.ResumeTiming();
  }
  state.counters["floor_ms"] = 5000;
}
BENCHMARK(BM_ConnectToConnected)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Counts the packets of `from`'s voice arriving at `session` until `expected` or a quiet second.
Task<std::size_t> count_voice(calls::SfuSession& session, common::Uuid from, std::size_t expected,
                              std::shared_ptr<std::atomic<bool>> ready) {
  const std::string id = from.to_string() + "-voice";
  std::shared_ptr<platform::webrtc::RemoteTrack> track;
  while (!track) {
    auto next = co_await platform::async::with_timeout(session.remote_tracks->receive(), 30s);
    if (!next || !*next) co_return 0;
    if ((**next)->id() == id) track = **next;
  }
  // Only the measured round's packets count, for at most the round's length and ten seconds more.
  std::size_t received = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10 + expected / 1000);
  ready->store(true);
  for (;;) {
    auto packet = co_await platform::async::with_timeout(track->read_rtp(), 1s);
    if (!packet || !*packet || std::chrono::steady_clock::now() > give_up) co_return received;
    if ((*packet)->size() > 12 && (**packet)[12] == kMeasured) ++received;
    if (received == expected) co_return received;
  }
}

void BM_ForwardedPacketsPerSecond(benchmark::State& state) {
  const auto rate = static_cast<std::size_t>(state.range(0));
  const std::size_t packets = rate * 2;  // two seconds of sending
  platform::async::Runtime runtime(4);
  testmedia::TestMediaServer server(platform::webrtc::gst_stack());
  const common::Uuid users[] = {common::Uuid::random_v4(), common::Uuid::random_v4(), common::Uuid::random_v4()};
  std::vector<calls::SfuSession> sessions;
  for (const auto& user : users) sessions.push_back(runtime.block_on(join(server, user)));
  const common::Bytes filler(160, 0);
  common::Bytes measured(160, 0);
  measured[0] = kMeasured;
  std::size_t lost = 0;
  std::uint16_t sequence = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<std::atomic<bool>>> ready{std::make_shared<std::atomic<bool>>(false),
                                                          std::make_shared<std::atomic<bool>>(false)};
    std::vector<std::future<std::size_t>> counts;
    for (std::size_t i = 1; i < 3; ++i) {
      counts.push_back(boost::asio::co_spawn(runtime.executor(), count_voice(sessions[i], users[0], packets, ready[i - 1]),
                                             boost::asio::use_future));
    }
    auto& a = sessions[0];
    const auto send = [&](const common::Bytes& payload) {
      ++sequence;
      return a.voice_track->write_rtp(calls::rtp_packet({a.voice_pt, sequence, sequence * 960u, a.voice_ssrc}, payload));
    };
    // Until both receivers have the track, warm-up packets flow.
    while (!(ready[0]->load() && ready[1]->load())) {
      (void)send(filler);
      std::this_thread::sleep_for(10ms);
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < packets; ++i) {
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(1'000'000'000ull * i / rate));
      must(send(measured));
    }
    // Uncounted packets behind the round push out whatever a jitter buffer still holds.
    std::atomic<bool> counted{false};
    std::thread tail([&] {
      while (!counted.load()) {
        (void)send(filler);
        std::this_thread::sleep_for(5ms);
      }
    });
    for (auto& count : counts) lost += packets - count.get();
    const auto end = std::chrono::steady_clock::now();
    counted = true;
    tail.join();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["pps"] = static_cast<double>(rate);
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["floor_pps"] = 1000;
  for (auto& session : sessions) runtime.block_on(session.leave());
}
BENCHMARK(BM_ForwardedPacketsPerSecond)->Arg(1000)->Arg(4000)->Arg(8000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
