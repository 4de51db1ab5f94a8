// Call video's per-frame costs beside their floors: encoding and sealing one 640×360 picture
// beside libvpx's own encode of it with the same settings, and the RGBA to I420 reduction of a
// 1280×720 camera picture beside a plain loop of the same formulas.
#include <benchmark/benchmark.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <vector>

#include "tirna/core/video/camera_encoder.hpp"
#include "tirna/core/video/color_convert.hpp"
#include "tirna/core/video/test_pattern.hpp"

namespace {

using tirna::common::Bytes;
namespace video = tirna::core::video;

// 64 pictures of the moving bands, 640×360, built once.
const std::vector<video::I420Frame>& pictures() {
  static const std::vector<video::I420Frame> frames = [] {
    std::vector<video::I420Frame> out;
    for (std::uint64_t i = 0; i < 64; ++i) out.push_back(video::screen_test_frame(i));
    return out;
  }();
  return frames;
}

void BM_EncodeAndSeal(benchmark::State& state) {
  auto keys = std::make_shared<video::CallKeys>(1, Bytes(32, 7), video::CallMembers{});
  // A clock moved by hand, which the encoder reads through the lambda's reference. Each picture
  // advances it by 66 ms, about 15 pictures a second, however fast the loop really runs.
  auto now = std::chrono::steady_clock::now();
  video::CameraEncoder encoder(false, keys, [&now] { return now; });
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    now += std::chrono::milliseconds(66);
    // One picture may yield any number of frames, so their sizes are added up. The index wraps
    // after 64 pictures, from the last back to the first.
    for (const auto& frame : encoder.encode(pictures()[i++ % pictures().size()])) bytes += frame.bytes.size();
  }
  state.counters["bytes_per_frame"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
}
// Long enough that the key frames at the start of a run weigh as little as in a call.
BENCHMARK(BM_EncodeAndSeal)->Unit(benchmark::kMicrosecond)->MinTime(2);

// The same settings as the camera at medium quality, straight through libvpx.
void BM_LibvpxEncodeAlone(benchmark::State& state) {
  vpx_codec_enc_cfg_t config{};
  // Fills the whole structure with libvpx's defaults, so it has to come before the settings below.
  vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0);
  config.g_w = 640;
  config.g_h = 360;
  // One tick is 1/15 s and each picture lasts one tick, so the rate control sees 15 pictures a
  // second. At 600 kbit/s that leaves about 40 kbit, or 5,000 bytes, per picture.
  config.g_timebase = {1, 15};
  config.rc_target_bitrate = 600;
  config.rc_min_quantizer = 4;
  config.rc_max_quantizer = 56;
  config.rc_end_usage = VPX_CBR;
  // At most 30 pictures between key frames, 2 seconds at this rate.
  config.kf_max_dist = 30;
  config.g_threads = 2;
  config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
  vpx_codec_ctx_t codec{};
  if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) {
    state.SkipWithError("vpx_codec_enc_init");
    return;
  }
  // Controls act on an initialised codec, so they follow the init.
  vpx_codec_control(&codec, VP8E_SET_CPUUSED, 10);
  vpx_codec_control(&codec, VP8E_SET_CQ_LEVEL, 10);
  // Serves as both timestamp and picture number. The timestamp has to keep rising, so only the
  // picture index is wrapped.
  std::int64_t pts = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto& frame = pictures()[static_cast<std::size_t>(pts) % pictures().size()];
    vpx_image_t image{};
    // Wrapping copies nothing and assumes that U and V follow Y in one buffer. The frame keeps its
    // planes in separate vectors, so their pointers and the half-width stride of 320 are set by
    // hand afterwards.
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, 640, 360, 1, const_cast<std::uint8_t*>(frame.y.data()));
    image.planes[VPX_PLANE_U] = const_cast<std::uint8_t*>(frame.u.data());
    image.planes[VPX_PLANE_V] = const_cast<std::uint8_t*>(frame.v.data());
    image.stride[VPX_PLANE_U] = image.stride[VPX_PLANE_V] = 320;
    vpx_codec_encode(&codec, &image, pts++, 1, 0, VPX_DL_REALTIME);
    // A null iterator starts at the first packet of this encode call; the loop runs until none is
    // left. Packets of other kinds carry no picture data and are not counted.
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec, &iter)) {
      if (packet->kind == VPX_CODEC_CX_FRAME_PKT) bytes += packet->data.frame.sz;
    }
  }
  vpx_codec_destroy(&codec);
  // The average divides the total by the iterations: 30,000 bytes over 10 pictures show as 3,000.
  state.counters["bytes_per_frame"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LibvpxEncodeAlone)->Unit(benchmark::kMicrosecond)->MinTime(2);

const Bytes& camera_picture() {
  static const Bytes rgba = [] {
    Bytes out(1280 * 720 * 4);
    // A fixed pattern, cut to 8 bits, so every run converts the same picture. It repeats every 256
    // bytes and shifts by one every 4,096: byte 10 is 310 - 256 = 54, byte 4,096 is 1.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    return out;
  }();
  return rgba;
}

void BM_RgbaToI420(benchmark::State& state) {
  // Asks for a width of 640, which is every second pixel of 1280. DoNotOptimize keeps the compiler
  // from dropping a result nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(video::rgba_to_i420(1280, 720, camera_picture(), 640));
}
BENCHMARK(BM_RgbaToI420)->Unit(benchmark::kMicrosecond);

// The formulas written out plainly: one pass per plane, every index computed from scratch.
video::I420Frame plain_rgba_to_i420(std::uint32_t w, std::uint32_t h, const Bytes& rgba, std::uint32_t step) {
  video::I420Frame out;
  // Rounded down to even, since each U and V value covers a 2×2 block of output pixels: 1280 / 2
  // stays 640, while 1283 / 2 = 641 becomes 640.
  out.width = (w / step) & ~1u;
  out.height = (h / step) & ~1u;
  out.y.resize(out.width * out.height);
  out.u.resize(out.width / 2 * (out.height / 2));
  out.v.resize(out.u.size());
  // Four bytes per pixel; c picks red, green or blue, and alpha is never read.
  const auto at = [&](std::uint32_t row, std::uint32_t column, int c) { return int(rgba[(row * w + column) * 4 + c]); };
  for (std::uint32_t i = 0; i < out.height; ++i) {
    for (std::uint32_t j = 0; j < out.width; ++j) {
      // Luma takes the top left pixel of each step × step block without averaging: output (1, 1)
      // at step 2 reads source (2, 2).
      const int r = at(i * step, j * step, 0), g = at(i * step, j * step, 1), b = at(i * step, j * step, 2);
      // Integer BT.601 in limited range, where 128 rounds the division by 256. Black gives 16;
      // white gives (220 × 255 + 128) >> 8 = 219, plus 16 = 235.
      out.y[i * out.width + j] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    }
  }
  for (std::uint32_t i = 0; i < out.height / 2; ++i) {
    for (std::uint32_t j = 0; j < out.width / 2; ++j) {
      // Sums the same four source pixels that gave the block's luma values; the shift by 2 then
      // averages them and rounds down, so 43 becomes 10.
      int sum[3] = {0, 0, 0};
      for (std::uint32_t dy = 0; dy < 2; ++dy) {
        for (std::uint32_t dx = 0; dx < 2; ++dx) {
          for (int c = 0; c < 3; ++c) sum[c] += at((2 * i + dy) * step, (2 * j + dx) * step, c);
        }
      }
      const int r = sum[0] >> 2, g = sum[1] >> 2, b = sum[2] >> 2;
      // The weights add up to zero, so any grey gives 128. The shift rounds negative values down:
      // pure red gives -9562 >> 8 = -38, so U is 90, while its V is 112 + 128 = 240.
      out.u[i * (out.width / 2) + j] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      out.v[i * (out.width / 2) + j] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
  return out;
}

void BM_PlainReferenceLoop(benchmark::State& state) {
  // Runs once before the timed loop, so its cost is not measured. Step 2 here matches width 640
  // there, both giving 640×360; the Y planes are what is compared.
  if (plain_rgba_to_i420(1280, 720, camera_picture(), 2).y !=
      video::rgba_to_i420(1280, 720, camera_picture(), 640)->y) {
    state.SkipWithError("the reference differs");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(plain_rgba_to_i420(1280, 720, camera_picture(), 2));
}
BENCHMARK(BM_PlainReferenceLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
