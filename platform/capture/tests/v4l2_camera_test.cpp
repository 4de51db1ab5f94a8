/*
 * Runs the V4L2 camera code against a fake driver, so no device is needed. The tests describe
 * device nodes, open a camera through v4l2_cameras and check the format chosen or the frames read.
 * To read frames the order is open, start, then next_frame; the test keeps its own pointer to the
 * fake, so it can push frames or read the log after opening. An empty result from next_frame is a
 * success without a picture, not an error.
 */
#include <gtest/gtest.h>

#include "tirna/platform/capture/fake_v4l2.hpp"

namespace tirna::platform::capture {
namespace {

using common::Bytes;

// The formats keep the order given here, which stands for the driver's own. A test with a second
// node gives that one another path.
FakeV4l2Node camera_node(std::vector<FakeV4l2Node::Format> formats) {
  FakeV4l2Node node;
  node.path = "/dev/video0";
  node.formats = std::move(formats);
  return node;
}

// Gives null after recording a failure, so callers must assert the pointer before they use it.
std::unique_ptr<Camera> must_open(Cameras& cameras, const FormatRequest& request) {
  auto camera = cameras.open_first(request);
  EXPECT_TRUE(camera) << camera.error().text();
  return camera ? std::move(*camera) : nullptr;
}

TEST(V4l2Camera, ListsEveryKnownFormatWithItsRatesInTheDriversOrder) {
  auto fake = std::make_shared<FakeV4l2>(std::vector{camera_node({
      {PixelFormat::Gray, 320, 240, {30}},
      {PixelFormat::Yuyv, 1280, 720, {10, 5}},
      {PixelFormat::Mjpeg, 640, 480, {30}},
  })});
  // The handle from v4l2_cameras is a temporary that ends with this statement, so the camera has
  // to work without it.
  auto camera = must_open(*v4l2_cameras(fake), {});
  ASSERT_TRUE(camera);
  const auto formats = camera->formats();
  ASSERT_TRUE(formats);
  // One size with several rates becomes one entry per rate: 1280×720 with {10, 5} gives two.
  const std::vector<CameraFormat> expected{{320, 240, 30, PixelFormat::Gray},
                                           {1280, 720, 10, PixelFormat::Yuyv},
                                           {1280, 720, 5, PixelFormat::Yuyv},
                                           {640, 480, 30, PixelFormat::Mjpeg}};
  EXPECT_EQ(*formats, expected);
  // Asked for no format, it takes the first one it can convert (GRAY is not among them).
  EXPECT_EQ(camera->format(), (CameraFormat{1280, 720, 10, PixelFormat::Yuyv}));
}

TEST(V4l2Camera, OpensTheExactFormatOrTheHighestRateAndSkipsNodesThatDoNotCapture) {
  // This node comes first and also offers 30 frames a second, so opening it by mistake would put
  // Yuyv into the log.
  FakeV4l2Node output = camera_node({{PixelFormat::Yuyv, 640, 480, {30}}});
  output.captures = false;
  FakeV4l2Node camera = camera_node({{PixelFormat::Yuyv, 1280, 720, {10}}, {PixelFormat::Mjpeg, 640, 480, {30, 15}}});
  camera.path = "/dev/video1";
  auto fake = std::make_shared<FakeV4l2>(std::vector{output, camera});
  auto cameras = v4l2_cameras(fake);

  ASSERT_TRUE(must_open(*cameras, {FormatRequest::Kind::Exact, {640, 480, 15, PixelFormat::Mjpeg}}));
  // The rate decides, not the order or the size: Mjpeg at 30 is taken although 1280×720 at 10 is
  // listed before it.
  ASSERT_TRUE(must_open(*cameras, {FormatRequest::Kind::HighestFrameRate, {}}));
  std::lock_guard lock(fake->log().mutex);
  const std::vector<CameraFormat> asked{{640, 480, 15, PixelFormat::Mjpeg}, {640, 480, 30, PixelFormat::Mjpeg}};
  EXPECT_EQ(fake->log().set_formats, asked);
}

TEST(V4l2Camera, ARefusedFormatOrNoCameraIsAnError) {
  auto fake = std::make_shared<FakeV4l2>(std::vector{camera_node({{PixelFormat::Yuyv, 640, 480, {30}}})});
  // The driver answers S_FMT with a size it has; a camera that will not take the size is an error.
  EXPECT_FALSE(v4l2_cameras(fake)->open_first({FormatRequest::Kind::Exact, {1920, 1080, 30, PixelFormat::Yuyv}}));
  EXPECT_FALSE(v4l2_cameras(std::make_shared<FakeV4l2>(std::vector<FakeV4l2Node>{}))->open_first({}));
  // A node that captures is not enough: Gray has no conversion, so a request without a format
  // finds nothing to take.
  EXPECT_FALSE(v4l2_cameras(std::make_shared<FakeV4l2>(std::vector{camera_node({{PixelFormat::Gray, 640, 480, {30}}})}))
                   ->open_first({}));
}

TEST(V4l2Camera, FramesComeWithTheDriversLineLengthAndNeverBeyondTheBuffer) {
  FakeV4l2Node node = camera_node({{PixelFormat::Yuyv, 4, 2, {30}}});
  // Four YUYV pixels take 8 bytes, so each line carries 4 bytes of padding, and two lines fill the
  // buffer of 12 × 2 = 24.
  node.bytes_per_line = 12;
  node.buffer_length = 24;
  auto fake = std::make_shared<FakeV4l2>(std::vector{node});
  auto camera = must_open(*v4l2_cameras(fake), {});
  ASSERT_TRUE(camera);
  ASSERT_TRUE(camera->start());

  // Nothing pushed yet: the wait ends empty-handed.
  auto none = camera->next_frame(std::chrono::milliseconds(1));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The fill values 7 to 10 tell the frames apart, as they are read in the order they were pushed.
  fake->push_frame({Bytes(24, 7), std::nullopt, false});
  fake->push_frame({Bytes(24, 8), 1000u, false});  // a driver claiming more than its buffer
  fake->push_frame({Bytes(24, 9), std::nullopt, true});
  fake->push_frame({Bytes(24, 10), std::nullopt, false});

  auto first = camera->next_frame(std::chrono::seconds(5));
  ASSERT_TRUE(first && *first);
  // The line length travels with the frame because frame_to_rgba needs it to find where the second
  // line starts.
  EXPECT_EQ((*first)->bytes_per_line, 12u);
  EXPECT_EQ((*first)->data.size(), 24u);
  EXPECT_EQ((*first)->data[0], 7);

  auto claimed = camera->next_frame(std::chrono::seconds(5));
  ASSERT_TRUE(claimed && *claimed);
  // The claimed 1000 bytes are cut to the 24 that the buffer holds.
  EXPECT_EQ((*claimed)->data.size(), 24u);

  // A damaged buffer is skipped, and the next one is read.
  auto damaged = camera->next_frame(std::chrono::seconds(5));
  ASSERT_TRUE(damaged);
  // To the caller a damaged buffer looks like a wait that ran out: no error, just nothing to show,
  // and the stream goes on.
  EXPECT_FALSE(*damaged);
  auto last = camera->next_frame(std::chrono::seconds(5));
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->data[0], 10);
}

TEST(V4l2Camera, AShortYuyvBufferIsRefusedByTheConversion) {
  FakeV4l2Node node = camera_node({{PixelFormat::Yuyv, 640, 480, {30}}});
  auto fake = std::make_shared<FakeV4l2>(std::vector{node});
  auto camera = must_open(*v4l2_cameras(fake), {});
  ASSERT_TRUE(camera && camera->start());
  // One line short: 1280 × 479 = 613120 bytes where the picture needs 614400.
  fake->push_frame({Bytes(1280 * 479, 128), std::nullopt, false});
  auto frame = camera->next_frame(std::chrono::seconds(5));
  ASSERT_TRUE(frame && *frame);
  // The camera passes the short buffer on with its true size, and the conversion relies on that
  // size to refuse it.
  EXPECT_EQ((*frame)->data.size(), 1280u * 479);
  EXPECT_FALSE(frame_to_rgba(**frame));
}

TEST(V4l2Camera, AStreamThatCannotStartIsAnError) {
  FakeV4l2Node node = camera_node({{PixelFormat::Yuyv, 4, 2, {30}}});
  node.fail_stream_on = true;
  // Opening does not turn the stream on, so this failure shows only in start().
  auto camera = must_open(*v4l2_cameras(std::make_shared<FakeV4l2>(std::vector{node})), {});
  ASSERT_TRUE(camera);
  EXPECT_FALSE(camera->start());
}

}  // namespace
}  // namespace tirna::platform::capture
