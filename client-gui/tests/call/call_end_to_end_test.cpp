// Two apps in a call through the test node's media server, one window drawing each in turn: both
// send the test tone and the camera test pattern; each sees the other's tile with the pattern and
// the speaking frame, and the controls' mute, deafen, volume and leave do what they say.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "call/tile_key.hpp"
#include "gui_test_support.hpp"
#include "loopback_network.hpp"
#include "tirna/backend/call_setup.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/webrtc/gst_stack.hpp"
#include "tirna/testmedia/test_media_server.hpp"
#include "window_on_test_node.hpp"

namespace tirna::gui::call_tests {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;
using backend::BackendCommand;

constexpr double kToneRms = 6000.0 / 1.4142135623730951;  // the test tone, 440 Hz at amplitude 6000
constexpr std::size_t kWindow = 9600;                     // 200 ms at 48 kHz

double db(double level, double reference) { return 20 * std::log10(std::max(level, 1e-9) / reference); }

// What an app's speaker would play: the level of its last 200 ms.
class Speaker {
 public:
  std::function<void(common::ByteView)> tap() {
    return [this](common::ByteView frame) {
      std::lock_guard lock(mutex_);
      last_frame_ = std::chrono::steady_clock::now();
      for (std::size_t i = 0; i + 1 < frame.size(); i += 2) {
        samples_.push_back(static_cast<std::int16_t>(frame[i] | (frame[i + 1] << 8)));
        ++played_;
      }
      while (samples_.size() > kWindow) samples_.pop_front();
    };
  }
  std::size_t played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }
  // Whether nothing was played for the last half second.
  bool silent() const {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::now() - last_frame_ > 500ms;
  }
  double rms() const {
    std::lock_guard lock(mutex_);
    double sum = 0;
    for (const auto s : samples_) sum += double(s) * s;
    return samples_.empty() ? 0 : std::sqrt(sum / double(samples_.size()));
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::int16_t> samples_;
  std::size_t played_ = 0;
  std::chrono::steady_clock::time_point last_frame_ = std::chrono::steady_clock::now();
};

// Whether `speaker` played at least 200 ms more than `since` samples, at `level` within `db_off`.
bool plays_at(const Speaker& speaker, std::size_t since, double level, double db_off) {
  return speaker.played() > since + kWindow && std::abs(db(speaker.rms(), level)) < db_off;
}


const std::uint8_t* pixel(const ui::Image& image, int x, int y) {
  return &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

// The camera pattern's two colours as drawn: its light stripes (luma 200) and its dark ones (60).
bool light_stripe(const std::uint8_t* p) { return p[0] > 200 && p[1] > 140 && p[1] < 235 && p[2] > 80 && p[2] < 200; }
bool dark_stripe(const std::uint8_t* p) { return p[0] > 70 && p[0] < 170 && p[1] < 90 && p[2] < 50; }

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
};

// The tile showing the camera pattern: the rows and columns holding at least 200 of its pixels.
std::optional<Box> striped_tile(const ui::Image& image) {
  std::vector<int> rows(image.height), columns(image.width);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const auto* p = pixel(image, x, y);
      if (light_stripe(p) || dark_stripe(p)) ++rows[y], ++columns[x];
    }
  Box box{image.width, image.height, -1, -1};
  for (int y = 0; y < image.height; ++y)
    if (rows[y] >= 200) box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
  for (int x = 0; x < image.width; ++x)
    if (columns[x] >= 200) box.left = std::min(box.left, x), box.right = std::max(box.right, x);
  if (box.right - box.left < 100 || box.bottom - box.top < 100) return std::nullopt;
  // Vertical stripes: along two rows apart, the same changes of light and dark, at least four.
  const auto changes = [&](int y) {
    std::vector<int> at;
    for (int x = box.left + 1; x <= box.right; ++x)
      if (light_stripe(pixel(image, x, y)) != light_stripe(pixel(image, x - 1, y))) at.push_back(x);
    return at;
  };
  const int middle = (box.top + box.bottom) / 2;
  const auto upper = changes(middle - 20), lower = changes(middle + 20);
  if (upper.size() < 4 || upper.size() != lower.size()) return std::nullopt;
  for (std::size_t i = 0; i < upper.size(); ++i)
    if (std::abs(upper[i] - lower[i]) > 2) return std::nullopt;
  return box;
}

// Whether the speaking frame (#4FAE4E) runs around the tile: its colour in the three pixels
// outside each of the four sides along most of that side.
bool framed(const ui::Image& image, const Box& tile) {
  const auto frame_colour = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
    const auto* p = pixel(image, x, y);
    return std::abs(p[0] - 0x4F) <= 3 && std::abs(p[1] - 0xAE) <= 3 && std::abs(p[2] - 0x4E) <= 3;
  };
  const auto near = [&](int x, int y, int dx, int dy) {
    for (int d = 1; d <= 3; ++d)
      if (frame_colour(x + d * dx, y + d * dy)) return true;
    return false;
  };
  int left = 0, right = 0, top = 0, bottom = 0;
  for (int y = tile.top; y <= tile.bottom; ++y) left += near(tile.left, y, -1, 0), right += near(tile.right, y, 1, 0);
  for (int x = tile.left; x <= tile.right; ++x) top += near(x, tile.top, 0, -1), bottom += near(x, tile.bottom, 0, 1);
  const int tall = (tile.bottom - tile.top) * 8 / 10, wide = (tile.right - tile.left) * 8 / 10;
  return left >= tall && right >= tall && top >= wide && bottom >= wide;
}

const backend::RoomParticipant* participant(const UiState& state, const Uuid& user) {
  if (!state.room) return nullptr;
  for (const auto& p : state.room->participants)
    if (p.user_id == user) return &p;
  return nullptr;
}

std::optional<Uuid> conversation_with(const UiState& state, std::string_view peer) {
  for (const auto& c : state.conversations)
    if (c.peer_username == peer) return c.id;
  return std::nullopt;
}

testnode::TestNodeOptions with_media_server() {
  testnode::TestNodeOptions options;
  options.media = std::make_shared<testmedia::TestMediaServer>(platform::webrtc::gst_stack());
  return options;
}

class CallWindows : public testing::WindowOnTestNode {
 protected:
  CallWindows() : WindowOnTestNode(with_media_server()) {}

  void SetUp() override {
    ASSERT_EQ(setenv("TIRNA_VOICE_TEST_TONE", "1", 1), 0);
    ASSERT_EQ(setenv("TIRNA_VIDEO_TEST_PATTERN", "1", 1), 0);
    WindowOnTestNode::SetUp();
  }
  void TearDown() override {
    unsetenv("TIRNA_VOICE_TEST_TONE");
    unsetenv("TIRNA_VIDEO_TEST_PATTERN");
  }

  // Hovers the label for a frame, then clicks it.
  bool press(std::string_view text) {
    if (!frames_until([&] { return ui::find_label(text).has_value(); }, 60s)) return false;
    const auto label = ui::find_label(text);
    driver->move_mouse(label->rect.center());
    driver->run_frame();
    driver->press();
    driver->release();
    driver->run_frame();
    return true;
  }

  // A signed-in app, drawn from now on, whose calls reach the media server over loopback and
  // whose speaker is `speaker`.
  std::unique_ptr<App> signed_in(const std::string& username, Speaker& speaker) {
    auto setup = std::make_shared<backend::CallSetup>();
    setup->network = core::testing::loopback_network();
    setup->audio.playback_tap = speaker.tap();
    return signed_in_app(username, {.calls = std::move(setup)});
  }

  // Joins the selected conversation's room from the controls and turns the camera on.
  void join_with_camera(App& app) {
    ASSERT_TRUE(press("🎧 Join the room")) << testing::labels_text();
    ASSERT_TRUE(frames_until([&] { return app.signed_in()->room && app.signed_in()->room->joined; }))
        << testing::labels_text();
    ASSERT_TRUE(press("📷 Camera"));
  }

  // Runs frames until the window shows `other`'s camera tile with the pattern inside a speaking
  // frame; the picture goes to reports as `shot_name`.
  bool shows_speaking_camera(const UiState& state, const Uuid& other, const std::string& shot_name) {
    const bool shown = frames_until([&] {
      const auto* p = participant(state, other);
      if (!p || !state.room->video_textures.contains(TileKey{other, kCameraKind})) return false;
      const auto image = driver->read_back();
      const auto tile = striped_tile(image);
      return tile && framed(image, *tile);
    });
    shot(shot_name);
    return shown;
  }
};

TEST_F(CallWindows, ACallsBJoinsEachSeesTheOtherSpeakingOnCameraAndTheControlsWork) {
  Speaker anna_hears, boris_hears;
  auto boris = signed_in("boris", boris_hears);
  auto anna = signed_in("anna", anna_hears);
  ASSERT_TRUE(boris && anna && boris->signed_in() && anna->signed_in());
  UiState& a = *anna->signed_in();
  UiState& b = *boris->signed_in();
  const Uuid anna_id = a.user_id, boris_id = b.user_id;

  anna->send(BackendCommand::StartConversation{"boris", true});
  ASSERT_TRUE(frames_until([&] { return conversation_with(a, "boris").has_value(); }));
  const Uuid conversation = *conversation_with(a, "boris");
  a.selected_conversation = conversation;
  join_with_camera(*anna);

  show(*boris);
  ASSERT_TRUE(frames_until([&] { return conversation_with(b, "anna").has_value(); }, 120s, 50));
  b.selected_conversation = conversation;
  join_with_camera(*boris);
  ASSERT_TRUE(shows_speaking_camera(b, anna_id, "calls-e2e-boris-sees-anna")) << testing::labels_text();

  show(*anna);
  ASSERT_TRUE(shows_speaking_camera(a, boris_id, "calls-e2e-anna-sees-boris")) << testing::labels_text();
  EXPECT_TRUE(frames_until([&] { return plays_at(anna_hears, 0, kToneRms, 3); }, 30s)) << anna_hears.rms();

  // Mute: boris no longer hears anna nor sees her speaking.
  ASSERT_TRUE(press("🎤 Microphone"));
  EXPECT_TRUE(ui::find_label("🔇 Microphone off")) << testing::labels_text();
  show(*boris);
  const std::size_t muted_at = boris_hears.played();
  EXPECT_TRUE(frames_until([&] {
    const auto* p = participant(b, anna_id);
    const auto image = driver->read_back();
    const auto tile = striped_tile(image);
    return p && p->level <= 300 && tile && !framed(image, *tile) && boris_hears.played() > muted_at + kWindow &&
           boris_hears.rms() < 30;
  }, 30s)) << boris_hears.rms();
  shot("calls-e2e-boris-sees-anna-muted");

  // Deafen: nothing reaches anna's speaker until the sound is back.
  show(*anna);
  ASSERT_TRUE(press("🎧 Sound"));
  EXPECT_TRUE(frames_until([&] { return anna_hears.silent(); }, 30s));
  ASSERT_TRUE(press("🔇 Sound off"));
  const std::size_t undeafened_at = anna_hears.played();
  EXPECT_TRUE(frames_until([&] { return plays_at(anna_hears, undeafened_at, kToneRms, 3); }, 30s)) << anna_hears.rms();
  EXPECT_TRUE(ui::find_label("🔇 Microphone off")) << "the microphone stays as it was before the sound went off";

  // Volume: boris at about half, and anna hears him that much lower.
  std::optional<std::string> strip_entry;
  for (const auto& label : ui::frame_labels())
    if (label.text.starts_with("boris ")) strip_entry = label.text;
  ASSERT_TRUE(strip_entry) << testing::labels_text();
  ASSERT_TRUE(press(*strip_entry));
  ASSERT_TRUE(frames_until([&] { return ui::find_label("Volume: boris").has_value(); }, 30s)) << testing::labels_text();
  const auto slider = ui::find_label("100 %", ui::Role::Slider);
  ASSERT_TRUE(slider) << testing::labels_text();
  driver->move_mouse(slider->rect.center());
  driver->run_frame();
  driver->press();
  driver->release();
  driver->run_frame();
  shot("calls-e2e-anna-volume");
  const auto* boris_in_room = participant(a, boris_id);
  ASSERT_TRUE(boris_in_room);
  const float gain = boris_in_room->gain;
  EXPECT_GT(gain, 0.3f);
  EXPECT_LT(gain, 0.7f);
  const std::size_t turned_down_at = anna_hears.played();
  EXPECT_TRUE(frames_until([&] { return plays_at(anna_hears, turned_down_at, kToneRms * gain, 1.5); }, 30s))
      << anna_hears.rms() << " at gain " << gain;
  // A click beside the popup closes it.
  driver->move_mouse({700, 650});
  driver->run_frame();
  driver->press();
  driver->release();
  ASSERT_TRUE(frames_until([&] { return !ui::find_label("Volume: boris"); }, 30s)) << testing::labels_text();

  // Leave: anna's room ends, and boris's tile of her with it.
  ASSERT_TRUE(press("📴 Leave the room"));
  EXPECT_TRUE(frames_until([&] { return !a.room; }, 60s)) << testing::labels_text();
  shot("calls-e2e-anna-after-leaving");
  show(*boris);
  EXPECT_TRUE(frames_until([&] {
    return b.room && !participant(b, anna_id) && !b.room->video_textures.contains(TileKey{anna_id, kCameraKind});
  }, 60s));
  shot("calls-e2e-boris-after-anna-left");
  ASSERT_TRUE(press("📴 Leave the room"));
  EXPECT_TRUE(frames_until([&] { return !b.room; }, 60s));
}

}  // namespace
}  // namespace tirna::gui::call_tests
