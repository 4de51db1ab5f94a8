// Preparing a 4032 × 3024 camera picture as a photo (decode, Lanczos-3 to 2560 × 1920, thumbnail,
// JPEG) and as an avatar, beside the floor: libjpeg-turbo decoding the same file and encoding the
// decoded picture once, with nothing in between.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cmath>
#include <random>

#include "tirna/backend/media/avatar.hpp"
#include "tirna/backend/media/decode_image.hpp"
#include "tirna/backend/media/photo.hpp"
#include "tirna/backend/media/scaling.hpp"
#include "tirna/testing/hostile_pictures.hpp"

namespace {

using tirna::backend::Image;

constexpr int kWidth = 4032;
constexpr int kHeight = 3024;

// Smooth light and colour with fine grain, encoded as a phone camera would (quality 92, 4:2:0).
const tirna::common::Bytes& camera_jpeg() {
  static const tirna::common::Bytes jpeg = [] {
    std::mt19937 random(1);
    std::vector<unsigned char> rgb(std::size_t{kWidth} * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const double light = 0.5 + 0.5 * std::sin(x * 0.004) * std::cos(y * 0.003);
        for (int c = 0; c < 3; ++c) {
          const double value = 40 + 170 * light * (0.6 + 0.4 * std::sin((x + y) * 0.01 + c)) + int(random() % 17) - 8;
          rgb[(std::size_t{static_cast<unsigned>(y)} * kWidth + x) * 3 + c] =
              static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
        }
      }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 92, 0);
    tirna::common::Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
  }();
  return jpeg;
}

void BM_Floor_DecodeAndEncode(benchmark::State& state) {
  const auto& jpeg = camera_jpeg();
  std::vector<unsigned char> rgb(std::size_t{kWidth} * kHeight * 3);
  tjhandle decoder = tjInitDecompress();
  tjhandle encoder = tjInitCompress();
  for (auto _ : state) {
    tjDecompress2(decoder, jpeg.data(), jpeg.size(), rgb.data(), kWidth, 0, kHeight, TJPF_RGB, 0);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 75, 0);
    benchmark::DoNotOptimize(size);
    tjFree(out);
  }
  tjDestroy(decoder);
  tjDestroy(encoder);
}
BENCHMARK(BM_Floor_DecodeAndEncode)->Unit(benchmark::kMillisecond);

void BM_PhotoPreparation(benchmark::State& state) {
  const auto& jpeg = camera_jpeg();
  for (auto _ : state) {
    auto image = tirna::backend::read_image(jpeg, tirna::backend::kChosenFileLimits);
    auto photo = tirna::backend::prepare_photo(*image);
    benchmark::DoNotOptimize(photo->jpeg.data());
  }
}
BENCHMARK(BM_PhotoPreparation)->Unit(benchmark::kMillisecond);

void BM_AvatarPreparation(benchmark::State& state) {
  const auto& jpeg = camera_jpeg();
  for (auto _ : state) {
    auto avatar = tirna::backend::prepare_avatar(jpeg);
    benchmark::DoNotOptimize(avatar->data());
  }
}
BENCHMARK(BM_AvatarPreparation)->Unit(benchmark::kMillisecond);

// The parts of the photo's preparation, to see where its time goes.
const Image& camera_picture() {
  static const Image image = *tirna::backend::read_image(camera_jpeg(), tirna::backend::kChosenFileLimits);
  return image;
}

void BM_Part_Decode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tirna::backend::read_image(camera_jpeg(), tirna::backend::kChosenFileLimits));
}
BENCHMARK(BM_Part_Decode)->Unit(benchmark::kMillisecond);

void BM_Part_Lanczos3To2560(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(tirna::backend::scale_lanczos3(view_of(camera_picture()), {2560, 1920}));
  }
}
BENCHMARK(BM_Part_Lanczos3To2560)->Unit(benchmark::kMillisecond);

void BM_Part_Thumbnail(benchmark::State& state) {
  static const Image photo = tirna::backend::scale_lanczos3(view_of(camera_picture()), {2560, 1920});
  for (auto _ : state) benchmark::DoNotOptimize(tirna::backend::make_thumbnail(photo));
}
BENCHMARK(BM_Part_Thumbnail)->Unit(benchmark::kMillisecond);

// Hostile files from others, each refused; the goal is 100 ms and 64 MiB for every one. The
// largest: an avatar of 1500 empty scans at the size its length may claim, a thumbnail of 300
// empty scans at the thumbnails' largest size, and a baseline file with no data for its size.
void BM_HostileRefused(benchmark::State& state, std::vector<std::uint8_t> file, tirna::backend::PictureLimits limits) {
  for (auto _ : state) {
    auto image = tirna::backend::decode_image(file, limits);
    if (image) state.SkipWithError("a hostile picture was decoded");
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK_CAPTURE(BM_HostileRefused, Avatar1500EmptyScans,
                  tirna::testing::progressive_jpeg_with_empty_scans(1024, 1024, 1500),
                  tirna::backend::kReceivedPictureLimits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileRefused, Thumbnail300EmptyScans,
                  tirna::testing::progressive_jpeg_with_empty_scans(1024, 1024, 300),
                  tirna::backend::kReceivedThumbnailLimits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileRefused, NoDataFor8192Square, tirna::testing::baseline_jpeg_claiming(8192, 8192),
                  tirna::backend::kReceivedPictureLimits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileRefused, NoDataForTheFreeMegapixel, tirna::testing::baseline_jpeg_claiming(1024, 1024),
                  tirna::backend::kReceivedPictureLimits)
    ->Unit(benchmark::kMillisecond);

}  // namespace
