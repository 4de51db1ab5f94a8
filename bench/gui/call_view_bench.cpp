// The call view's frame time on the virtual screen: the chat view of a joined call whose four
// participants send 640 × 360 camera pictures at 15 frames a second while the window draws 60,
// so every fourth frame uploads four new textures. Goal: the window thread's time per frame for
// the screen's own work (texture uploads included) at most 2 ms on average, and no frame with
// uploads over 8 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "chat/chat_view.hpp"
#include "frame/main_frame.hpp"
#include "tirna/backend/room_videos.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/frame_driver.hpp"

namespace {

using namespace tirna;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 640, kHeight = 360;
constexpr int kFramesPerPicture = 4;  // 60 frames a second, 15 pictures a second

common::Bytes picture(std::uint8_t shade) {
  common::Bytes rgba(std::size_t(kWidth) * kHeight * 4, shade);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

void BM_CallViewWithFourVideoTilesAt15Fps(benchmark::State& bench) {
  i18n::set_language("en");
  auto driver = platform::ui::FrameDriver::start();
  if (!driver) {
    bench.SkipWithError(driver.error().chain_text().c_str());
    return;
  }
  gui::UiState state;
  state.palette = gui::palette_named("classic");
  state.user_id = common::Uuid::random_v4();
  state.username = "anna";
  const common::Uuid chat = common::Uuid::random_v4();
  state.conversations.push_back({chat, "team"});
  state.selected_conversation = chat;
  auto map = std::make_shared<core::video::VideoMap>();
  auto videos = std::make_shared<backend::RoomVideos>();
  videos->install(map);
  std::vector<common::Uuid> users;
  state.room.emplace();
  state.room->conversation_id = chat;
  state.room->joined = true;
  state.room->videos = videos;
  for (int i = 0; i < 4; ++i) {
    users.push_back(common::Uuid::random_v4());
    state.room->participants.push_back({users.back(), 0, 1, true});
  }
  std::vector<common::Bytes> shades;
  for (int i = 0; i < 8; ++i) shades.push_back(picture(std::uint8_t(30 * i)));

  std::uint64_t generation = 0;
  const auto new_pictures = [&] {
    ++generation;
    for (std::size_t i = 0; i < users.size(); ++i)
      map->put(users[i], core::video::VideoSourceKind::Camera, shades[(generation + i) % shades.size()], generation,
               kWidth, kHeight);
  };
  const gui::CommandSender dropped = [](backend::BackendCommand) {};
  Clock::duration spent{};
  driver->set_frame([&] {
    gui::apply_theme_when_changed(state);
    const auto start = Clock::now();
    gui::render_chat(state, {}, dropped);
    spent = Clock::now() - start;
  });
  new_pictures();
  driver->run_until_idle();
  double upload_worst = 0;
  std::int64_t frame = 0;
  for (auto _ : bench) {
    const bool uploads = ++frame % kFramesPerPicture == 0;
    if (uploads) new_pictures();  // what the decoders do off the window thread
    driver->run_frame();
    const double seconds = std::chrono::duration<double>(spent).count();
    if (uploads) upload_worst = std::max(upload_worst, seconds);
    bench.SetIterationTime(seconds);
  }
  bench.counters["tiles_drawn"] = double(state.room->video_textures.size());
  bench.counters["worst_upload_frame_ms"] = upload_worst * 1000;
  bench.counters["goal_ms"] = 2;
}
BENCHMARK(BM_CallViewWithFourVideoTilesAt15Fps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace
