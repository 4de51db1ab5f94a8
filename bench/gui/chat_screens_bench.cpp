// The chat screens' frame time on the virtual screen: the chat view holding 10,000 messages (only
// the newest window is laid out) and the sidebar listing 500 conversations. Goal: each at most
// 2 ms of the window thread's time for the screen's own work per frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "chat/chat_view.hpp"
#include "frame/main_frame.hpp"
#include "sidebar/sidebar_panel.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/frame_driver.hpp"
#include "tirna/platform/ui/panels.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tirna;
using gui::UiState;

UiState themed_state() {
  UiState state;
  state.palette = gui::palette_named("classic");
  state.user_id = common::Uuid::random_v4();
  state.username = "anna";
  return state;
}

// Runs `draw` in frames and reports the time spent inside it per frame.
void time_frames(benchmark::State& bench, UiState& state, const std::function<void(UiState&)>& draw) {
  i18n::set_language("en");
  auto driver = platform::ui::FrameDriver::start();
  if (!driver) {
    bench.SkipWithError(driver.error().chain_text().c_str());
    return;
  }
  std::chrono::steady_clock::duration spent{};
  driver->set_frame([&] {
    // Runs before the clock starts, which keeps theme work out of the reported time.
    gui::apply_theme_when_changed(state);
    const auto start = std::chrono::steady_clock::now();
    draw(state);
    spent = std::chrono::steady_clock::now() - start;
  });
  // Frames drawn until the screen settles also write the duration, but nothing reports them; the
  // loop measures settled frames.
  driver->run_until_idle();
  for (auto _ : bench) {
    driver->run_frame();
    bench.SetIterationTime(std::chrono::duration<double>(spent).count());
  }
  bench.counters["goal_ms"] = 2;
}

// Swallows whatever commands the screens send, as no backend runs here.
const gui::CommandSender kDropped = [](backend::BackendCommand) {};

void BM_ChatViewWith10000Messages(benchmark::State& bench) {
  UiState state = themed_state();
  const common::Uuid chat = common::Uuid::random_v4();
  state.conversations.push_back({chat, "boris"});
  state.selected_conversation = chat;
  const auto now = std::chrono::system_clock::now();
  const common::Uuid boris = common::Uuid::random_v4();
  for (int i = 1; i <= 10000; ++i) {
    // Every third message is the user's own: 3, 6, up to 9999, so 3333 own and 6667 from the other
    // side.
    const bool own = i % 3 == 0;
    state.messages[chat].push_back({i, "Message number " + std::to_string(i) + " with a few **words** in it", own});
    // Times rise with the ids, one minute apart: message 1 is 9999 minutes old, nearly seven days,
    // and message 10000 is from now.
    state.message_times[chat][i] = now - std::chrono::minutes(10000 - i);
    // Own messages get no sender entry; the flag stored with the message marks them.
    if (!own) state.message_senders[chat][i] = boris;
  }
  time_frames(bench, state, [](UiState& s) { gui::render_chat(s, {}, kDropped); });
}
BENCHMARK(BM_ChatViewWith10000Messages)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SidebarWith500Conversations(benchmark::State& bench) {
  UiState state = themed_state();
  const auto now = std::chrono::system_clock::now();
  for (int i = 0; i < 500; ++i) {
    const common::Uuid id = common::Uuid::random_v4();
    state.conversations.push_back({id, "user" + std::to_string(i)});
    state.messages[id].push_back({1, "The last message of conversation " + std::to_string(i), false});
    // Spreads the last messages over almost 13 days: conversation 0 is from now, conversation 499
    // is 499 * 37 = 18463 minutes old.
    state.message_times[id][1] = now - std::chrono::minutes(i * 37);
    // Gives 72 of the 500 an unread entry, with the index as its count: 0, 7, 14, up to 497. The
    // first entry is therefore a stored zero.
    if (i % 7 == 0) state.unread_counts[id] = std::uint64_t(i);
  }
  time_frames(bench, state, [](UiState& s) {
    platform::ui::PanelOptions sidebar;
    sidebar.default_size = 280;
    // The panel is opened inside the timed function, so its own cost counts along with that of the
    // list.
    platform::ui::left_panel("conversations", sidebar, [&] { gui::render_sidebar_panel(s, kDropped); });
  });
}
BENCHMARK(BM_SidebarWith500Conversations)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
