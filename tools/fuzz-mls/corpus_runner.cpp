// Standalone runner for compilers without libFuzzer: feeds every file of the seed corpus, then a
// fixed number of deterministic mutations of each (bit flips, byte changes, cuts and inserts).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_decoders.hpp"

namespace {

using Input = std::vector<std::uint8_t>;

// splitmix64: reproducible runs without a random device.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

Input mutate(Input in, Random& rng) {
  const std::size_t steps = 1 + rng.below(4);
  for (std::size_t s = 0; s < steps; ++s) {
    // Keep the selector byte so the mutation stays with its decoder.
    const std::size_t at = in.size() <= 1 ? in.size() : 1 + rng.below(in.size() - 1);
    switch (rng.below(5)) {
      case 0:
        if (at < in.size()) in[at] ^= static_cast<std::uint8_t>(1u << rng.below(8));
        break;
      case 1:
        if (at < in.size()) in[at] = static_cast<std::uint8_t>(rng.next());
        break;
      case 2:
        in.resize(at);
        break;
      case 3:
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng.next()));
        break;
      default:
        if (at < in.size()) in.erase(in.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    }
  }
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz-mls-corpus CORPUS_DIR MUTATIONS_PER_SEED\n";
    return 2;
  }
  std::vector<Input> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) {
    std::cerr << "empty corpus\n";
    return 2;
  }
  const std::size_t mutations = std::stoul(argv[2]);
  Random rng{0x7469726e61ull};
  std::size_t runs = 0;
  for (const auto& seed : seeds) {
    tirna::fuzz_mls::run_one(seed.data(), seed.size());
    ++runs;
    for (std::size_t i = 0; i < mutations; ++i, ++runs) {
      const Input input = mutate(seed, rng);
      tirna::fuzz_mls::run_one(input.data(), input.size());
    }
  }
  std::cout << runs << " inputs run\n";
  return 0;
}
