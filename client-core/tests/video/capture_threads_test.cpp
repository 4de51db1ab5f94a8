/*
 * Runs the camera and screen capture threads against fake devices and checks what they leave
 * behind: device log, preview, sent frames, redraw reports and error text. A test feeds a fake,
 * waits on a log poll, a report count or a blocking receive, and only then reads the result,
 * because the work happens on another thread. Most of the camera tests end the thread by dropping
 * its handle. The monitor labels and the rest between captures are checked without a thread.
 */
#include <gtest/gtest.h>

#include "tirna/core/video/camera_thread.hpp"
#include "tirna/core/video/screen_thread.hpp"
#include "tirna/platform/capture/fake_screens.hpp"
#include "tirna/platform/capture/fake_v4l2.hpp"
#include "video_test_support.hpp"

namespace tirna::core::video {
namespace {

namespace capture = platform::capture;
using capture::PixelFormat;
using std::chrono::milliseconds;
using testing::Events;
using voice::MediaQuality;

// Waits until the fake camera's log shows `done` (a failure bound, not a pace).
bool logged(capture::FakeV4l2& fake, const std::function<bool(const capture::FakeV4l2Log&)>& done) {
  // 4000 polls 5 ms apart bound the wait at about 20 seconds, so a stuck thread fails the test
  // instead of hanging it.
  for (int i = 0; i < 4000; ++i) {
    {
      // The inner scope gives the mutex back before the sleep; holding it meanwhile would block
      // whoever must take it to add the awaited entry.
      std::lock_guard lock(fake.log().mutex);
      if (done(fake.log())) return true;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}
// The thread has let go of the camera `count` times: the probe, then the streaming one.
bool closed(capture::FakeV4l2& fake, int count) {
  return logged(fake, [count](const capture::FakeV4l2Log& log) { return log.closed >= count; });
}

std::shared_ptr<capture::FakeV4l2> fake_camera(std::vector<capture::FakeV4l2Node::Format> formats) {
  capture::FakeV4l2Node node;
  node.path = "/dev/video0";
  node.formats = std::move(formats);
  return std::make_shared<capture::FakeV4l2>(std::vector{node});
}

TEST(CameraThread, ChoosesTheWidthNearest640AtTheHighestRateAndReopensExactlyThat) {
  // Gray is passed over despite its 60 frames a second, width 640 beats 1280 and 320, and of the
  // two convertible 640-wide entries MJPEG at 30 beats YUYV at 15.
  auto fake = fake_camera({{PixelFormat::Gray, 640, 480, {60}},
                           {PixelFormat::Yuyv, 1280, 720, {30}},
                           {PixelFormat::Mjpeg, 320, 240, {30}},
                           {PixelFormat::Yuyv, 640, 480, {15}},
                           {PixelFormat::Mjpeg, 640, 360, {30, 10}}});
  auto redraws = std::make_shared<Events>();
  auto handle = std::make_unique<CameraThreadHandle>(
      start_camera_thread(CaptureState::create(), redraws->reporter(), capture::v4l2_cameras(fake)));
  // A stop before streaming begins could end the thread ahead of its second format call, so the
  // test waits for the stream first.
  ASSERT_TRUE(logged(*fake, [](const capture::FakeV4l2Log& log) { return log.streams_on == 1; }));
  handle.reset();
  ASSERT_TRUE(closed(*fake, 2));
  // Locked only after closed() has returned, because that helper takes the same mutex on each
  // poll.
  std::lock_guard lock(fake->log().mutex);
  // First the probe at the first convertible format, then the choice: GRAY is not convertible.
  ASSERT_EQ(fake->log().set_formats.size(), 2u);
  EXPECT_EQ(fake->log().set_formats[0], (capture::CameraFormat{1280, 720, 30, PixelFormat::Yuyv}));
  EXPECT_EQ(fake->log().set_formats[1], (capture::CameraFormat{640, 360, 30, PixelFormat::Mjpeg}));
  EXPECT_EQ(redraws->count(), 0);
}

TEST(CameraThread, HandsEachFrameToTheSourceAndThePreviewUntilStopped) {
  auto fake = fake_camera({{PixelFormat::Yuyv, 4, 2, {30}}});
  auto redraws = std::make_shared<Events>();
  auto source = CaptureState::create();
  auto [sink, frames] = make_frame_channel();
  source->attach_sink(std::move(sink));
  source->set_on(true);
  auto handle = std::make_unique<CameraThreadHandle>(
      start_camera_thread(source, redraws->reporter(), capture::v4l2_cameras(fake)));
  // Black and white pixel pairs.
  const common::Bytes yuyv{16, 128, 235, 128, 16, 128, 235, 128, 16, 128, 235, 128, 16, 128, 235, 128};
  fake->push_frame({yuyv, std::nullopt});
  // The report has to come after the preview is stored, which makes it the signal that preview()
  // can be read.
  ASSERT_TRUE(redraws->wait_for(1));
  auto preview = handle->preview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->seq, 1u);
  EXPECT_EQ(preview->width, 4u);
  ASSERT_EQ(preview->pixels->size(), 4u * 2 * 4);
  EXPECT_EQ((*preview->pixels)[0], 0);
  EXPECT_EQ((*preview->pixels)[4], 255);
  const auto sent = frames.receive();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->width, 4u);
  EXPECT_EQ(sent->y, (common::Bytes{16, 235, 16, 235, 16, 235, 16, 235}));

  fake->push_frame({yuyv, std::nullopt});
  ASSERT_TRUE(redraws->wait_for(2));
  EXPECT_EQ(handle->preview()->seq, 2u);

  // Dropping the handle stops the thread with no text, though no frame comes any more.
  handle.reset();
  ASSERT_TRUE(closed(*fake, 2));
  EXPECT_EQ(redraws->count(), 2);
}

TEST(CameraThread, AFailingCameraLeavesOneTextAndOneLine) {
  struct Case {
    const char* what;
    std::shared_ptr<capture::FakeV4l2> fake;
    std::optional<capture::FakeV4l2Frame> frame;
  };
  // An empty node list fails before any frame is needed, so that case pushes none. The other gets
  // 8 bytes where 4 * 2 * 2 = 16 are due.
  const Case cases[] = {
      {"no camera", std::make_shared<capture::FakeV4l2>(std::vector<capture::FakeV4l2Node>{}), std::nullopt},
      // A driver that filled one line less than 4×2 YUYV: never read past, the thread ends.
      {"short frame", fake_camera({{PixelFormat::Yuyv, 4, 2, {30}}}),
       capture::FakeV4l2Frame{common::Bytes(8, 16), std::nullopt}},
  };
  for (const auto& c : cases) {
    auto redraws = std::make_shared<Events>();
    ::testing::internal::CaptureStderr();
    // The source is neither switched on nor given a sink: the thread opens and reads the camera
    // regardless.
    CameraThreadHandle handle =
        start_camera_thread(CaptureState::create(), redraws->reporter(), capture::v4l2_cameras(c.fake));
    if (c.frame) c.fake->push_frame(*c.frame);
    ASSERT_TRUE(redraws->wait_for(1)) << c.what;
    // Reading the log here relies on the thread writing its line before it asks for the redraw; in
    // the reverse order the line could be missed.
    const std::string log = ::testing::internal::GetCapturedStderr();
    const auto text = handle.take_error();
    ASSERT_TRUE(text) << c.what;
    EXPECT_FALSE(handle.take_error()) << c.what;
    EXPECT_EQ(log, "[camera] " + *text + "\n") << c.what;
  }
}

TEST(ListMonitors, LabelsByFriendlyNameThenDeviceNameThenNumberWithTheSizeWhenKnown) {
  // The second monitor knows its width but not its height, so its label carries no size. The third
  // has no name at all and is labelled by position, index 2 plus one.
  capture::FakeScreens screens({{{"DELL U2412M", "DP-1", 1920, 1200},
                                 {std::nullopt, "HDMI-1", 1280, std::nullopt},
                                 {std::nullopt, std::nullopt, 800, 600}},
                                std::nullopt,
                                nullptr});
  const auto entries = list_monitors(screens);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].label, "DELL U2412M (1920\u00D71200)");
  EXPECT_EQ(entries[1].label, "HDMI-1");
  EXPECT_EQ(entries[2].label, "3 (800\u00D7600)");
  EXPECT_EQ(entries[2].index, 2u);
  capture::FakeScreens failing({{}, std::string("no display"), nullptr});
  EXPECT_TRUE(list_monitors(failing).empty());
}

TEST(ScreenTurnRest, SleepsForTheRestOfTheTurnOnlyWhenTheCaptureWasQuick) {
  struct Case {
    MediaQuality quality;
    int elapsed_ms;
    int rest_ms;
  };
  // The rest is the turn length less the elapsed time, held at zero: a Low turn is 200 ms, so 50
  // leaves 150 and 250 leaves 0. A High turn is 66 ms, so 67 gives 0 rather than -1.
  const Case cases[] = {{MediaQuality::Low, 50, 150},   {MediaQuality::Low, 250, 0}, {MediaQuality::Low, 200, 0},
                        {MediaQuality::Medium, 0, 100}, {MediaQuality::High, 0, 66}, {MediaQuality::High, 67, 0},
                        {MediaQuality::High, 66, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(screen_turn_rest(milliseconds(c.elapsed_ms), c.quality), milliseconds(c.rest_ms))
        << int(c.quality) << " " << c.elapsed_ms;
  }
}

// Ignores the index so that it can serve directly as the fake's capture callback; the buffer holds
// 64 × 32 pixels of four bytes.
capture::ScreenPicture grey_picture(std::size_t) { return {64, 32, common::Bytes(64 * 32 * 4, 128)}; }

TEST(ScreenThread, SharesTheChosenMonitorOrTheFirstAndStopsWithoutAText) {
  // With two monitors listed, 1 is a valid choice, while 5 is past the end and falls back to index
  // 0.
  for (const std::size_t chosen : {std::size_t{1}, std::size_t{5}}) {
    auto captures = std::make_shared<Events>();
    auto screens = std::make_shared<capture::FakeScreens>(
        capture::FakeScreens::Options{{{"A", std::nullopt, 64, 32}, {"B", std::nullopt, 64, 32}},
                                      std::nullopt,
                                      [captures](std::size_t index) -> common::Result<capture::ScreenPicture> {
                                        captures->report();
                                        return grey_picture(index);
                                      }});
    auto source = CaptureState::create_screen();
    auto [sink, frames] = make_frame_channel();
    source->attach_sink(std::move(sink));
    source->set_on(true);
    auto handle = std::make_unique<ScreenThreadHandle>(start_screen_thread(
        source, chosen, [] {}, screens));
    const auto frame = frames.receive();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 64u);
    EXPECT_EQ(screens->opened(), std::optional<std::size_t>(chosen == 1 ? 1 : 0));
    ASSERT_TRUE(captures->wait_for(2));
    const auto shared_error = handle->take_error();
    handle.reset();
    EXPECT_FALSE(shared_error);
  }
}

TEST(ScreenThread, FailuresLeaveTheirTextInTheErrorSlot) {
  struct Case {
    const char* what;
    capture::FakeScreens::Options options;
    std::string text;
  };
  // An empty list gets the thread's own text, while listing and capture errors reach the slot word
  // for word.
  const Case cases[] = {
      {"no monitor", {{}, std::nullopt, grey_picture}, "мониторы не найдены"},
      {"listing fails", {{}, std::string("cannot open the X display"), grey_picture}, "cannot open the X display"},
      {"capture fails",
       {{{"A", std::nullopt, 1, 1}},
        std::nullopt,
        [](std::size_t) -> common::Result<capture::ScreenPicture> { return common::fail("XShmGetImage failed"); }},
       "XShmGetImage failed"},
  };
  for (const auto& c : cases) {
    auto redraws = std::make_shared<Events>();
    ::testing::internal::CaptureStderr();
    // The source is off and has no sink, yet the failing capture is still reached, so capturing
    // does not depend on the source running.
    auto handle = start_screen_thread(CaptureState::create_screen(), 0, redraws->reporter(),
                                      std::make_shared<capture::FakeScreens>(c.options));
    ASSERT_TRUE(redraws->wait_for(1)) << c.what;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(handle.take_error(), std::optional<std::string>(c.text)) << c.what;
    EXPECT_EQ(log, "[screen] " + c.text + "\n") << c.what;
  }
}

}  // namespace
}  // namespace tirna::core::video
