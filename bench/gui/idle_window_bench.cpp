// The program signed in on the test node and left alone, measured from outside as a user's
// desktop would see it: the CPU of its process as a share of one core and the frames it puts on
// screen over a stretch of time (60 s unless the benchmark's argument says otherwise), with the
// window shown or unmapped, with nothing arriving or with a message from a peer every 10 s; and
// its memory (private, resident, proportional) at the end, for an empty account beside one with
// 100 one-to-one conversations of 100 messages each, all made through the backend beforehand.
// Goals: below 0.5 % of a core and no frame while nothing arrives; one frame per message that
// arrives; no frame at all while unmapped; private memory at most 15 MB above the empty account.
//
// MemoryOverOpenings: the same account in the window's frame driver in this process, with its
// real backend and store: private memory after the sign-in, after opening every conversation
// once, after opening them all again and after some periodic sync rounds (the argument; 180 are
// an hour). Goal: flat after the first opening.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/create_app.hpp"
#include "child_program.hpp"
#include "profiles/profile_name.hpp"
#include "program_window.hpp"
#include "signed_in_user.hpp"
#include "tirna/platform/ui/frame_driver.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

namespace ui = tirna::platform::ui;
namespace gui = tirna::gui;
namespace bt = tirna::backend::testing;
using namespace std::chrono_literals;
using tirna::backend::BackendCommand;
using tirna::backend::BackendEvent;
using tirna::bench::ChildProgram;
using tirna::common::Uuid;

constexpr int kConversations = 100;
constexpr int kMessagesEach = 100;
constexpr auto kSettle = 45s;  // the sign-in, the histories and a periodic sync round
constexpr auto kMessageEvery = 10s;

// The account's data on the node and in its profile, made once for the whole program; the peer
// who writes during the measurements stays signed in.
struct World {
  World() {
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tirna-bench-bus", 1);  // stores keep a key file
    bt::register_user(node, profile_of("empty"), "empty").window->close();
    auto owner = bt::register_user(node, profile_of("owner"), "owner");
    for (int n = 1; n <= kConversations; ++n) {
      const std::string name = "peer" + std::to_string(n);
      auto peer = bt::register_user(node, home / "peers" / name, name);
      owner->send(BackendCommand::StartConversation{name, true});
      const auto listed = owner->wait_for<BackendEvent::Conversations>();
      for (const auto& c : listed.conversations)
        if (c.peer_username == name) conversations.push_back(c.id);
      for (int m = 1; m <= kMessagesEach; ++m)
        owner->send(BackendCommand::SendMessage{conversations.back(), "message " + std::to_string(m) + " to " + name, {}, false});
      bt::settle(*owner);
      if (n == 1) {
        peer->send(BackendCommand::CheckInvites{});
        peer->wait_for<BackendEvent::Notice>();
        writer.emplace(std::move(peer));
      } else {
        peer.window->close();
      }
    }
    owner.window->close();
  }
  ~World() {
    if (writer) writer->window->close();
    std::filesystem::remove_all(home);
  }

  std::filesystem::path profile_of(const std::string& name) const {
    return home / "data" / "tirna" / gui::profile_name_for(node.address(), name);
  }

  // One message from the peer in the first conversation.
  void write_one() {
    (*writer)->send(BackendCommand::SendMessage{conversations.front(), "new " + std::to_string(++written), {}, false});
  }

  // On the machine's memory rather than its disk: making 10,000 messages syncs the store each time.
  std::filesystem::path home = std::filesystem::path("/dev/shm") / ("tirna-bench-idle-" + std::to_string(getpid()));
  tirna::testnode::TestNode node{{.log_requests = false}};
  std::vector<Uuid> conversations;
  std::optional<bt::SignedInUser> writer;
  int written = 0;
};

World& world() {
  static World w;
  return w;
}

struct Memory {
  double rss_mib = 0, pss_mib = 0, private_mib = 0;
};

Memory memory_of(const std::string& pid) {
  std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
  Memory m;
  std::string line;
  while (std::getline(rollup, line)) {
    char key[64];
    long kib = 0;
    if (std::sscanf(line.c_str(), "%63s %ld kB", key, &kib) != 2) continue;
    const std::string name = key;
    if (name == "Rss:") m.rss_mib = double(kib) / 1024;
    if (name == "Pss:") m.pss_mib = double(kib) / 1024;
    if (name == "Private_Clean:" || name == "Private_Dirty:") m.private_mib += double(kib) / 1024;
  }
  return m;
}

// User and system time of the process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t at = text.rfind(')');
  if (at == std::string::npos) return 0;
  std::istringstream fields(text.substr(at + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The program, signed in, telling each frame it puts on screen.
class Program {
 public:
  explicit Program(const std::string& account) {
    World& w = world();
    child_ = tirna::bench::start_child(std::string(TIRNA_PROGRAM) + " --report-frames --sign-in " + account, [&] {
      ::setenv("XDG_CONFIG_HOME", (w.home / "config").c_str(), 1);  // the link handler's registration
      ::setenv("XDG_RUNTIME_DIR", (w.home / "run").c_str(), 1);
      ::setenv("TIRNA_NODE_ADDRESS", w.node.address().c_str(), 1);
    });
    reader_ = std::thread([this] {
      while (!tirna::bench::read_line(child_.out).empty()) ++frames_;
    });
  }
  ~Program() {
    kill(child_.pid, SIGTERM);
    reader_.join();
    tirna::bench::finish(child_, false);
  }

  std::uint64_t frames() const { return frames_; }
  pid_t pid() const { return child_.pid; }

 private:
  ChildProgram child_;
  std::atomic<std::uint64_t> frames_{0};
  std::thread reader_;
};

// args: conversations (0: the empty account), unmapped, messages arriving, seconds measured.
void IdleWindow(benchmark::State& state) {
  if (auto display = ui::start_virtual_display(); !display) {
    state.SkipWithError(display.error().chain_text().c_str());
    return;
  }
  World& w = world();
  const bool full = state.range(0) > 0;
  const bool unmapped = state.range(1) != 0;
  const bool arriving = state.range(2) != 0;
  const std::chrono::seconds measured(state.range(3));
  for (auto _ : state) {
    Program program(full ? "owner" : "empty");
    std::this_thread::sleep_for(kSettle);
    if (program.frames() == 0) {
      state.SkipWithError("the program drew no frame");
      return;
    }
    if (unmapped && !tirna::bench::unmap_window_of(program.pid())) {
      state.SkipWithError("the program's window was not found");
      return;
    }
    const double cpu_before = cpu_seconds(program.pid());
    const std::uint64_t frames_before = program.frames();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + measured;
    int messages = 0;
    // Each message well before the end, so that its frame falls inside the measured time.
    for (auto next = start + kMessageEvery / 2; arriving && next < end; next += kMessageEvery) {
      std::this_thread::sleep_until(next);
      w.write_one();
      ++messages;
    }
    std::this_thread::sleep_until(end);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds(program.pid()) - cpu_before;
    const std::uint64_t frames = program.frames() - frames_before;
    const Memory memory = memory_of(std::to_string(program.pid()));
    state.counters["cpu_percent_of_core"] = 100 * cpu / seconds;
    state.counters["frames"] = double(frames);
    state.counters["messages"] = messages;
    state.counters["private_MiB"] = memory.private_mib;
    state.counters["rss_MiB"] = memory.rss_mib;
    state.counters["pss_MiB"] = memory.pss_mib;
  }
}
BENCHMARK(IdleWindow)
    ->ArgNames({"conversations", "unmapped", "arriving", "seconds"})
    ->Args({0, 0, 0, 60})
    ->Args({kConversations, 0, 0, 60})
    ->Args({kConversations, 1, 0, 60})
    ->Args({kConversations, 0, 1, 60})
    ->Args({kConversations, 1, 1, 60})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

class NoRedraw final : public tirna::backend::GuiContext {
 public:
  void request_redraw() override {}
};

// Frames until `done` holds or `limit` passed; the backend answers on its own threads meanwhile.
template <class Done>
bool frames_until(ui::FrameDriver& driver, Done done, std::chrono::seconds limit = 120s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    driver.run_frame();
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Frames for `span` of real time: the backend's answers to what the frames asked come meanwhile.
void frames_for(ui::FrameDriver& driver, std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  frames_until(driver, [&] { return std::chrono::steady_clock::now() >= end; });
}

void MemoryOverOpenings(benchmark::State& state) {
  World& w = world();
  auto driver = ui::FrameDriver::start();
  if (!driver) {
    state.SkipWithError(driver.error().chain_text().c_str());
    return;
  }
  const std::string self = std::to_string(getpid());
  for (auto _ : state) {
    gui::prepare_start(w.node.address());
    auto app = std::make_unique<gui::App>(
        gui::backend_port(tirna::backend::spawn_backend(std::make_shared<NoRedraw>())), w.node.address(),
        driver->clock().now());
    driver->set_frame([&] {
      gui::pump_events(*app);
      gui::draw_app(*app);
    });
    gui::sign_in_with_kept_key(*app, "owner");
    if (!frames_until(*driver, [&] { return app->signed_in() && app->signed_in()->messages.size() >= w.conversations.size(); })) {
      state.SkipWithError("the sign-in did not finish");
      return;
    }
    frames_for(*driver, 5s);
    const double signed_in = memory_of(self).private_mib;
    const auto open_every_conversation = [&] {
      for (const Uuid& id : w.conversations) {
        app->signed_in()->selected_conversation = id;
        frames_for(*driver, 300ms);
      }
      app->signed_in()->selected_conversation.reset();
      frames_for(*driver, 2s);
    };
    open_every_conversation();
    const double opened_once = memory_of(self).private_mib;
    open_every_conversation();
    const double opened_twice = memory_of(self).private_mib;
    for (int round = 0; round < state.range(0); ++round) {
      driver->advance(21s);
      frames_for(*driver, 6s);  // a round asks the node about each conversation
    }
    const double idle = memory_of(self).private_mib;
    state.counters["private_MiB_signed_in"] = signed_in;
    state.counters["private_MiB_opened_once"] = opened_once;
    state.counters["private_MiB_opened_twice"] = opened_twice;
    state.counters["private_MiB_after_sync_rounds"] = idle;
    state.counters["growth_after_first_opening_MiB"] = idle - opened_once;
    app.reset();
  }
}
BENCHMARK(MemoryOverOpenings)->ArgName("sync_rounds")->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
