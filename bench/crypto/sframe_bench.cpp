// SFrame cost per 20 ms Opus frame (about 160 bytes), with the sender's and receiver's cached keys.
#include <benchmark/benchmark.h>

#include "tirna/crypto/sframe.hpp"

namespace {

using tirna::common::Bytes;
namespace sframe = tirna::crypto::sframe;

const Bytes kEpochKey(16, 0x11);
const Bytes kOpusFrame(160, 0xA5);

void BM_SframeSeal(benchmark::State& state) {
  // Made once outside the loop, so each pass seals with the same sender and whatever it keeps
  // between frames.
  tirna::crypto::SframeSender sender;
  for (auto _ : state) {
    auto frame = sframe::seal(sender, 1, kEpochKey, kOpusFrame);
    benchmark::DoNotOptimize(frame);
  }
}

void BM_SframeOpen(benchmark::State& state) {
  tirna::crypto::SframeSender sender;
  tirna::crypto::KeyRing ring(1, kEpochKey);
  // Sealed once before the loop, so only opening is timed. Epoch 1 and the key match the ring's,
  // and the dereference needs this seal to succeed.
  const Bytes sealed = *sframe::seal(sender, 1, kEpochKey, kOpusFrame);
  for (auto _ : state) {
    auto frame = sframe::open(ring, sealed, 0);
    benchmark::DoNotOptimize(frame);
  }
}

BENCHMARK(BM_SframeSeal);
BENCHMARK(BM_SframeOpen);

}  // namespace
