/*
 * Checks the conversion of one camera frame to 8-bit RGBA, with small buffers whose results can be
 * worked out by hand. frame_to_rgba has three outcomes that the tests keep apart: a picture, a
 * success without a picture when the frame is dropped, and an error when the bytes cannot be
 * converted. Tests of good frames go through rgba_of, which reports the other two outcomes as
 * failures; tests of refusals call frame_to_rgba directly.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "tirna/platform/capture/camera.hpp"

namespace tirna::platform::capture {
namespace {

using common::Bytes;

// For the uncompressed formats, a stride of 0 means lines packed without padding.
CameraFrame frame_of(PixelFormat format, std::uint32_t w, std::uint32_t h, std::uint32_t stride, const Bytes& data) {
  return {format, w, h, stride, data};
}

// A failed or dropped conversion is recorded without ending the test and gives empty bytes, so a
// caller must check the size before it indexes.
Bytes rgba_of(const CameraFrame& frame) {
  auto converted = frame_to_rgba(frame);
  EXPECT_TRUE(converted) << converted.error().text();
  EXPECT_TRUE(converted && *converted);
  return converted && *converted ? **converted : Bytes{};
}

TEST(FrameToRgba, YuyvConvertsBothPixelsOfAPairWithTheirOwnLuma) {
  // Y0 U Y1 V: black and white sharing neutral chroma, then a red-ish pair.
  const Bytes yuyv{16, 128, 235, 128, 81, 90, 81, 240};
  // Luma runs from 16 to 235, so 16 becomes 0 and 235 becomes 255, while chroma 128 adds no
  // colour.
  EXPECT_EQ(rgba_of(frame_of(PixelFormat::Yuyv, 4, 1, 0, yuyv)),
            (Bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
}

TEST(FrameToRgba, Nv12ReadsInterleavedChromaAtHalfResolution) {
  // 2×2: luma 16, 235 / 235, 16; one chroma pair (U 128, V 128).
  const Bytes nv12{16, 235, 235, 16, 128, 128};
  EXPECT_EQ(rgba_of(frame_of(PixelFormat::Nv12, 2, 2, 0, nv12)),
            (Bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
}

TEST(FrameToRgba, RawFormatsAreReorderedAndLinePaddingSkipped) {
  // One row of two pixels padded to 8 bytes, then the second row.
  const Bytes rgb{1, 2, 3, 4, 5, 6, 99, 99, 7, 8, 9, 10, 11, 12};
  // The last line may end with its pixels: 8 + 6 = 14 bytes are enough, without 2 more of padding.
  EXPECT_EQ(rgba_of(frame_of(PixelFormat::RawRgb, 2, 2, 8, rgb)),
            (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
  EXPECT_EQ(rgba_of(frame_of(PixelFormat::RawBgr, 2, 2, 8, rgb)),
            (Bytes{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
}

TEST(FrameToRgba, Nv12AcceptsPaddedLinesAndBuffers) {
  // Lines of 4 bytes for a width of 2, and spare bytes after the chroma plane.
  const Bytes nv12{16, 16, 0, 0, 235, 235, 0, 0, 128, 128, 0, 0, 7, 7, 7};
  // Both planes follow the stride: the second row starts at byte 4 and the chroma at 4 × 2 = 8,
  // not at width × height = 4.
  const Bytes rgba = rgba_of(frame_of(PixelFormat::Nv12, 2, 2, 4, nv12));
  ASSERT_EQ(rgba.size(), 16u);
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[8], 255);
}

TEST(FrameToRgba, BuffersThatDoNotCoverThePictureAreRefused) {
  struct Case {
    const char* what;
    PixelFormat format;
    std::uint32_t w, h, stride;
    std::size_t bytes;
  };
  // Several sizes miss by one byte: NV12 at 4×4 needs 16 + 8 = 24 and gets 23, RGB at 4×4 needs 48
  // and gets 47. The gray case has all its bytes and is refused for its format alone.
  const Case cases[] = {
      // 640×480 YUYV needs 614400 bytes; a driver that filled one line less must not be read past.
      {"short YUYV", PixelFormat::Yuyv, 640, 480, 1280, 614400 - 1280},
      {"YUYV not a multiple of 4", PixelFormat::Yuyv, 2, 1, 0, 6},
      {"YUYV line shorter than the width", PixelFormat::Yuyv, 4, 2, 4, 16},
      {"YUYV with padded lines, last line short", PixelFormat::Yuyv, 4, 2, 12, 12 + 4},
      {"short RGB", PixelFormat::RawRgb, 4, 4, 0, 47},
      {"RGB line shorter than the width", PixelFormat::RawBgr, 4, 1, 8, 12},
      {"NV12 without chroma", PixelFormat::Nv12, 4, 4, 0, 16},
      {"NV12 short chroma", PixelFormat::Nv12, 4, 4, 0, 23},
      {"NV12 odd width", PixelFormat::Nv12, 3, 2, 0, 9},
      {"NV12 padded lines, short chroma", PixelFormat::Nv12, 2, 2, 8, 16 + 1},
      {"gray", PixelFormat::Gray, 2, 2, 0, 4},
      {"empty", PixelFormat::RawRgb, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Bytes data(c.bytes, 128);
    // A dropped frame would count as a success here, so each case has to give an error.
    EXPECT_FALSE(frame_to_rgba(frame_of(c.format, c.w, c.h, c.stride, data))) << c.what;
  }
}

Bytes jpeg_of(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes rgb(static_cast<std::size_t>(width * height * 3));
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  tjhandle handle = tjInitCompress();
  // Given a null buffer, TurboJPEG allocates the output itself, so it must be released with
  // tjFree, and only after the copy.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 95, 0), 0);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

TEST(FrameToRgba, MjpegDecodesToRgbaAndAFrameOfAnotherSizeIsDropped) {
  const Bytes jpeg = jpeg_of(16, 8, 200, 30, 40);
  const Bytes rgba = rgba_of(frame_of(PixelFormat::Mjpeg, 16, 8, 0, jpeg));
  ASSERT_EQ(rgba.size(), 16u * 8 * 4);
  // JPEG is lossy, so even a flat colour may come back slightly off.
  EXPECT_NEAR(rgba[0], 200, 3);
  EXPECT_NEAR(rgba[1], 30, 3);
  EXPECT_NEAR(rgba[2], 40, 3);
  EXPECT_EQ(rgba[3], 255);

  // The data holds 16×8 while the frame claims 32×8: this is no error, but there is no picture
  // either.
  const auto other_size = frame_to_rgba(frame_of(PixelFormat::Mjpeg, 32, 8, 0, jpeg));
  ASSERT_TRUE(other_size);
  EXPECT_FALSE(*other_size);

  const Bytes garbage(100, 0x55);
  EXPECT_FALSE(frame_to_rgba(frame_of(PixelFormat::Mjpeg, 16, 8, 0, garbage)));
  // A truncated picture still decodes (the camera's picture is shown, grey where it ends) or fails; it never reads
  // past.
  const Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
  (void)frame_to_rgba(frame_of(PixelFormat::Mjpeg, 16, 8, 0, truncated));
}

}  // namespace
}  // namespace tirna::platform::capture
