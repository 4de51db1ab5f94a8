// One text message from one backend to another on loopback: SendMessage on Ann's backend until
// the Messages event on Bob's, beside the floor, the sessions' own send of the same message and
// Bob's fetch of it. "ratio" is the round trip over the floor: the price of the command, the
// node's notification, the fetch task, the signal and the handling around the same two requests.
//
// Both accounts live on the in-process test node, in profile folders of their own under TMPDIR.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "session_bench_support.hpp"
#include "tirna/backend/backend.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

using namespace tirna;
using bench::must;
using bench::time_of;
using C = backend::BackendCommand;
using E = backend::BackendEvent;

constexpr std::chrono::seconds kLimit{30};

// Wakes the waiting bench thread at every event.
class Redraws final : public backend::GuiContext {
 public:
  void request_redraw() override {
    std::lock_guard held(mutex_);
    ++count_;
    changed_.notify_all();
  }
  void wait_past(std::uint64_t seen) {
    std::unique_lock held(mutex_);
    if (!changed_.wait_for(held, kLimit, [&] { return count_ > seen; })) throw std::runtime_error("no event came");
  }
  std::uint64_t count() const {
    std::lock_guard held(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

struct Window {
  std::shared_ptr<Redraws> redraws = std::make_shared<Redraws>();
  backend::BackendHandle handle = backend::spawn_backend(redraws);

  // Takes events until one that `accept` takes.
  template <class Accept>
  void until(Accept accept) {
    for (;;) {
      const std::uint64_t seen = redraws->count();
      while (auto event = handle.poll()) {
        if (accept(*event)) return;
      }
      redraws->wait_past(seen);
    }
  }
};

struct Person {
  std::string name;
  std::filesystem::path folder;
};

struct Fixture {
  Fixture() {
    for (Person* person : {&ann, &bob}) {
      person->folder = folder.path() / person->name;
      Window window;
      window.handle.send(C::Register{node.address(), person->folder, person->name, std::nullopt});
      window.until([](const E& event) { return event.is<E::Registered>(); });
      window.handle.close();
    }
    ann_session = connect(ann);
    bob_session = connect(bob);
    conversation = must(runtime.block_on(core::start_conversation(*ann_session, bob.name, true))).conversation_id;
    must(runtime.block_on(core::accept_pending_welcomes(*bob_session)));
  }
  ~Fixture() { end_sessions(); }

  std::shared_ptr<core::Session> connect(const Person& person) {
    auto store = must(runtime.block_on(core::Store::open(person.folder / core::kStoreFileName)));
    core::StoreKvView kv(store);
    auto identity = must(runtime.block_on(crypto::identity::load_or_create(kv)));
    core::ConnectRequest request{.node_address = node.address(),
                                 .profile_folder = person.folder,
                                 .username = person.name,
                                 .identity = identity,
                                 .store = store,
                                 .invite = std::nullopt,
                                 .secret_entered = false};
    return must(runtime.block_on(core::finish_connect(std::move(request))));
  }
  void end_sessions() {
    for (auto* session : {&ann_session, &bob_session}) {
      if (*session) runtime.block_on((*session)->end());
      session->reset();
    }
  }
  // Signs both in through backends of their own, once the sessions of the floor have ended.
  void start_backends() {
    if (ann_window) return;
    end_sessions();
    ann_window.emplace();
    bob_window.emplace();
    for (auto [window, person] : {std::pair{&*ann_window, &ann}, std::pair{&*bob_window, &bob}}) {
      window->handle.send(C::Login{node.address(), person->folder, person->name});
      window->until([](const E& event) { return event.is<E::LoggedIn>(); });
    }
  }

  platform::async::Runtime runtime{4};
  testnode::TestNode node{{.log_requests = false}};
  bench::TempFolder folder{"tirna-bench-round-trip"};
  Person ann{"benchann", {}};
  Person bob{"benchbob", {}};
  std::shared_ptr<core::Session> ann_session;
  std::shared_ptr<core::Session> bob_session;
  common::Uuid conversation;
  std::optional<Window> ann_window;
  std::optional<Window> bob_window;
  int sent = 0;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// The floor: Ann's session sends, Bob's session fetches the message.
void SendAndFetchThroughTheSessions(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ann_session) {
    state.SkipWithError("the sessions have ended");
    return;
  }
  for (auto _ : state) {
    const std::string text = "floor " + std::to_string(f.sent++);
    must(f.runtime.block_on(core::send_message(*f.ann_session, f.conversation, text)));
    auto fetched = must(f.runtime.block_on(core::fetch_new_messages(*f.bob_session, f.conversation)));
    if (fetched.empty() || fetched.back().text != text) state.SkipWithError("the message did not arrive");
  }
}
BENCHMARK(SendAndFetchThroughTheSessions)->Unit(benchmark::kMillisecond)->UseRealTime();

// SendMessage on Ann's backend until Bob's backend shows the message.
void RoundTripBetweenBackends(benchmark::State& state) {
  Fixture& f = fixture();
  f.start_backends();
  for (auto _ : state) {
    const std::string text = "round trip " + std::to_string(f.sent++);
    f.ann_window->handle.send(C::SendMessage{f.conversation, text, std::nullopt, false});
    f.bob_window->until([&](const E& event) {
      const auto* messages = event.as<E::Messages>();
      return messages != nullptr && !messages->entries.empty() && messages->entries.back().text == text;
    });
  }
  // Ann's own answers, drained so they do not pile up.
  while (f.ann_window->handle.poll()) {
  }
}
BENCHMARK(RoundTripBetweenBackends)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
