// The window as a screen reader on the accessibility bus finds it: the application by name, its
// widgets by role and name with their states and texts (never a masked field's), "click" and a set
// text coming back as the next frame's input, the events of what changed, and nothing at all
// while nothing changes.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen_reader.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/platform/a11y/bridge.hpp"
#include "tirna/platform/ui/floating_window.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/frame_driver.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::a11y {
namespace {

// The bridge is started under this name and the probe looks the application up by it, so both
// sides have to use the same constant.
constexpr const char* kApp = "Tirna bridge test";

// What the drawn window shows and changes. draw() hands these members to the widgets, so a request
// made over the bus ends up here and a test can check its effect without asking the bus.
struct Screen {
  int sends = 0;
  bool muted = false;
  std::string name;
  std::string address = "127.0.0.1";
  // A distinctive value that differs from the field's hint and label, so a search of the whole
  // printed tree for "hunter2" shows whether the secret got out.
  std::string password = "hunter2 secret";
  bool settings_open = true;
};

// Owns the bus, the window's driver and the bridge for one test. Members are built in the order
// declared, so bus_ has put its address in the environment before SetUp starts the bridge, and
// being first it is destroyed last.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "at-spi-bus-launcher did not start";
    auto driver = ui::FrameDriver::start();
    ASSERT_TRUE(driver) << driver.error().chain_text();
    driver_.emplace(std::move(*driver));
    bridge_ = Bridge::start(kApp);
    ASSERT_TRUE(bridge_);
    // The observer is set before the first frame is drawn, so that frame is published too. It uses
    // bridge_ without a check, which holds only while the observer is removed before the bridge
    // goes.
    driver_->observe_frames([this](const ui::AccessFrame& frame) { bridge_->publish(frame); });
    driver_->set_frame([this] { draw(); });
    driver_->run_until_idle();
    ASSERT_TRUE(bridge_->settle());
  }
  // Runs even when an assertion stopped SetUp early, hence the check for an empty driver_. The
  // observer is taken off first, because a frame drawn after the reset would publish through a
  // null bridge_.
  void TearDown() override {
    if (driver_) driver_->observe_frames({});
    bridge_.reset();
  }

  void draw() {
    ui::set_window_title("Tirna");
    ui::central_panel([this] {
      ui::heading("Sign in");
      // The flag counts as 0 or 1, so a click adds one to the counter in the frame that takes it,
      // and a click taken twice would show as 2.
      screen_.sends += ui::button("Send").clicked;
      ui::checkbox("Mute", screen_.muted);
      ui::TextFieldOptions name;
      name.hint = "Username";
      ui::text_field("name", screen_.name, name);
      ui::label("Server address:");
      ui::text_field("address", screen_.address);
      ui::TextFieldOptions password;
      password.hint = "Password";
      password.masked = true;
      password.secret = true;
      // The given label wins over the field's hint: the tree is expected to say "Password field",
      // not "Password". It has to come directly before the widget it names.
      ui::set_next_accessible_label("Password field");
      ui::text_field("password", screen_.password, password);
      ui::set_next_accessible_label("Boris", std::nullopt, "Boris, unread: 3");
      ui::frame("row", {}, [] { ui::label("3 unread"); });
      if (screen_.settings_open)
        ui::floating_window("settings", "Settings", screen_.settings_open, {}, [] { ui::label("Theme"); });
    });
  }

  void frame() { driver_->run_frame(); }
  // Runs one probe command between frames of the window, so a test can compare screen_ with what
  // it asked for as soon as this returns.
  testing::ProbeResult probe(std::vector<std::string> args) {
    // The application's name goes second, after the command: {"click", "push button", "Send"}
    // becomes {"click", kApp, "push button", "Send"}, the order the probe's main expects.
    args.insert(args.begin() + 1, kApp);
    // The probe reads what the bus holds: the screen as the test left it.
    frame();
    EXPECT_TRUE(bridge_->settle());
    // Frames go on being drawn while the probe runs, so the window stays live for as long as the
    // other process is asking about it.
    auto result = testing::run_probe(std::move(args), [this] { frame(); });
    // A request is queued before the probe is answered: the frame after it takes it.
    frame();
    return result;
  }
  std::string tree() {
    const auto run = probe({"tree"});
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
  }

  testing::AccessibilityBus bus_;
  std::optional<ui::FrameDriver> driver_;
  std::unique_ptr<Bridge> bridge_;
  Screen screen_;
};

// The line must be followed by a line break or a space. A line given up to its states therefore
// also matches when a text or {click} follows, while a name or text that merely starts the same
// does not.
bool has_line(const std::string& tree, const std::string& line) {
  return tree.find(line + "\n") != std::string::npos || tree.find(line + " ") != std::string::npos;
}

TEST_F(BridgeTest, TheApplicationIsFoundByNameWithItsWindowsAndWidgets) {
  const std::string shown = tree();
  for (const char* line : {
           "application \"Tirna bridge test\"",
           "  frame \"Tirna\" [enabled showing active]",
           "    panel \"\" [enabled showing]",
           "      heading \"Sign in\" [enabled showing]",
           "      push button \"Send\" [enabled showing] {click}",
           "      check box \"Mute\" [enabled showing] {click}",
           "      entry \"Username\" [enabled showing editable] = \"\"",
           "      label \"Server address:\" [enabled showing]",
           "      entry \"Server address:\" [enabled showing editable] = \"127.0.0.1\"",
           "      password text \"Password field\" [enabled showing editable] = \"\"",
           "      list item \"Boris\" (\"Boris, unread: 3\") [enabled showing] {click}",
           "        label \"3 unread\" [enabled showing]",
           "  frame \"Settings\" [enabled showing]",
           "    label \"Theme\" [enabled showing]",
       })
    EXPECT_TRUE(has_line(shown, line)) << line << "\n" << shown;
  EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
}

TEST_F(BridgeTest, AWidgetIsWhereTheWindowDrewIt) {
  const auto run = probe({"extents", "push button", "Send"});
  ASSERT_EQ(run.status, 0) << run.output;
  // The rectangle the window recorded for the button is the reference. It can be compared directly
  // because the probe asks for extents relative to the window, not the screen.
  const ui::Rect drawn = ui::find_label("Send")->rect;
  std::istringstream read(run.output);
  int x = 0, y = 0, width = 0, height = 0;
  read >> x >> y >> width >> height;
  EXPECT_EQ(x, int(drawn.min.x));
  EXPECT_EQ(y, int(drawn.min.y));
  // The size is the truncated difference, not the difference of truncated edges: with edges at
  // 10.6 and 20.4 this gives 9, where 20 - 10 would give 10.
  EXPECT_EQ(width, int(drawn.max.x - drawn.min.x));
  EXPECT_EQ(height, int(drawn.max.y - drawn.min.y));
  // If the output could not be read, the four numbers would be 0 and would agree with an empty
  // drawn rectangle. This keeps such a match from passing.
  EXPECT_GT(width, 0);
}

TEST_F(BridgeTest, ClickAndASetTextAreTheNextFramesInputAndTheTreeFollows) {
  EXPECT_EQ(probe({"click", "push button", "Send"}).status, 0);
  EXPECT_EQ(screen_.sends, 1);
  EXPECT_EQ(probe({"click", "check box", "Mute"}).status, 0);
  EXPECT_TRUE(screen_.muted);
  EXPECT_EQ(probe({"set-text", "entry", "Username", "alice"}).status, 0);
  EXPECT_EQ(screen_.name, "alice");
  // A masked field can be written to, though its text is never shown: the new value is checked in
  // screen_ here, and its absence from the tree further down.
  EXPECT_EQ(probe({"set-text", "password text", "Password field", "a new one"}).status, 0);
  EXPECT_EQ(screen_.password, "a new one");
  const std::string shown = tree();
  EXPECT_TRUE(has_line(shown, "      entry \"Username\" [enabled showing editable] = \"alice\"")) << shown;
  EXPECT_TRUE(has_line(shown, "      check box \"Mute\" [enabled showing checked] {click}")) << shown;
  EXPECT_EQ(shown.find("a new one"), std::string::npos) << "a masked field's text is never readable\n" << shown;
  // No frame is needed here, since tree() draws and settles one before the probe reads, and that
  // frame leaves the window out.
  screen_.settings_open = false;
  EXPECT_EQ(tree().find("Settings"), std::string::npos) << "a closed window leaves the tree";
}

// Three stages: change the name until the listener hears it, draw for a while with nothing
// changed, then make one change and count all that arrived since the warm-up.
TEST_F(BridgeTest, AnIdleWindowSendsNoEventsAndAChangeSendsOnlyWhatChanged) {
  testing::EventListener events(kApp, [this] { frame(); });
  // The application learns of a new listener through the registry, a moment later: until it
  // has, a change goes unheard. Names differ by round, so every round is a change.
  std::string last_heard;
  std::string last_sent;
  // At least 50 ms a round, so 600 rounds give the listener 30 seconds or more before the test
  // gives up.
  for (int round = 0; last_heard.empty() && round < 600; ++round) {
    last_sent = "warm-up " + std::to_string(round);
    screen_.name = last_sent;
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& line : events.read_arrived())
      if (line.find("insert \"Username\" 0 \"warm-up") != std::string::npos) last_heard = line;
  }
  ASSERT_FALSE(last_heard.empty()) << "the listener was never heard of";
  ASSERT_TRUE(bridge_->settle());
  // What the warm-up sent is read up to the last round's insertion.
  const std::string last_insert = "insert \"Username\" 0 \"" + last_sent + "\"";
  // Later rounds may still be on their way when an earlier one is heard. An insertion follows its
  // deletion, so reading up to the last one leaves nothing of the warm-up behind. The closing
  // quote in the text sought keeps "warm-up 1" from matching "warm-up 12".
  if (last_heard.find(last_insert) == std::string::npos) events.read_until(last_insert, nullptr);

  // Ten seconds of a window that draws, as an idle one does, every 300 ms.
  for (int i = 0; i < 34; ++i) {
    // Real time passes as well as the driver's, so anything sent late by another thread or process
    // has a chance to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    driver_->advance(std::chrono::milliseconds(300));
    frame();
  }
  ASSERT_TRUE(bridge_->settle());
  screen_.name = "after";
  frame();
  // This returns whatever was read on the way, events of the idle stretch included. That is why a
  // count of exactly two lines, the deletion and the insertion, also proves that the idle frames
  // sent nothing.
  const auto lines = events.read_until("\"after\"", [this] { frame(); });
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("text-changed:insert \"Username\" 0 \"after\""), std::string::npos) << lines.back();
  ASSERT_EQ(lines.size(), 2u) << "only the field's text changed:\n" << testing::join(lines);
  EXPECT_NE(lines.front().find("text-changed:delete \"Username\""), std::string::npos) << lines.front();
}

TEST_F(BridgeTest, FocusMovesAreEvents) {
  testing::EventListener events(kApp, [this] { frame(); });
  bool heard = false;
  for (int round = 0; !heard && round < 600; ++round) {
    // Even rounds click "Mute" and odd ones "Send", so the focus has somewhere new to go each time
    // and a missed event is followed by another.
    driver_->click(ui::find_label(round % 2 ? "Send" : "Mute")->rect.center());
    for (const auto& line : events.read_arrived()) heard |= line.find("state-changed:focused") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(heard);
  driver_->click(ui::find_label("", ui::Role::TextField)->rect.center());
  // The number after the name is the event's detail: 1 for a state gained, 0 for one lost. Asking
  // for 1 skips the event of the widget that loses the focus.
  const auto lines = events.read_until("state-changed:focused \"Username\" 1", [this] { frame(); });
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("state-changed:focused \"Username\" 1"), std::string::npos) << testing::join(lines);
}

// Keeps the diagnostic lines for the test to count. The lock lets a line be written from another
// thread while the test reads, and lines() returns a copy so the caller holds nothing the lock
// guards.
class CountedDiagnostics : public common::DiagnosticSink {
 public:
  void write(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Uses no fixture, because here there must be no bus to find. Starting, settling and publishing
// all have to work as no-ops, with a single diagnostic for the whole run.
TEST(BridgeWithoutBus, DoesNothingAndSaysSoOnce) {
  auto diagnostics = std::make_shared<CountedDiagnostics>();
  const auto before = common::set_diagnostic_sink(diagnostics);
  {
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied at once, since the pointer from getenv may no longer be good after setenv. The
    // pointer itself is still used later, only to tell a variable that was unset from one that was
    // empty.
    const std::string saved = session ? session : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tirna-a11y-test-bus", 1);
    auto bridge = Bridge::start(kApp);
    ASSERT_TRUE(bridge);
    EXPECT_FALSE(bridge->settle());
    auto driver = ui::FrameDriver::start();
    ASSERT_TRUE(driver);
    driver->observe_frames([&](const ui::AccessFrame& frame) { bridge->publish(frame); });
    driver->set_frame([] { ui::central_panel([] { ui::button("Send"); }); });
    driver->run_frames(3);
    EXPECT_FALSE(bridge->settle());
    driver->observe_frames({});
    if (session) setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // The sink is put back after the inner block, so a line written while the driver and the bridge
  // are being destroyed is counted as well.
  common::set_diagnostic_sink(before);
  const auto lines = diagnostics->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[a11y] ")) << lines[0];
}

}  // namespace
}  // namespace tirna::platform::a11y
