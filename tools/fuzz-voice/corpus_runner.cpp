// Without libFuzzer: feeds every file of a corpus folder, then a fixed series of mutations of
// them, to the fuzz entry, so every build runs it briefly. The mutations lean on what the
// readers look at: size and id bytes (0x00, 0x01, 0xFF, marker bits), lacing flags, cuts and
// repeated runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

// xorshift64*: the same mutations on every run.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

constexpr std::uint8_t interesting[] = {0x00, 0x01, 0x02, 0x06, 0x40, 0x7F, 0x80, 0x81, 0x82, 0xA0, 0xA1,
                                        0xA3, 0xAE, 0xD7, 0x86, 0xFE, 0xFF, 'O', 'p', 'u', 's', 'S'};

Input mutate(Input input, Random& random) {
  const int steps = 1 + static_cast<int>(random.below(4));
  for (int i = 0; i < steps; ++i) {
    const std::size_t at = random.below(input.size() + 1);
    switch (random.below(6)) {
      case 0:  // flip one bit
        if (at < input.size()) input[at] ^= static_cast<std::uint8_t>(1u << random.below(8));
        break;
      case 1:  // replace one byte with one the readers care about
        if (at < input.size()) input[at] = interesting[random.below(sizeof interesting)];
        break;
      case 2:  // insert one byte
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), interesting[random.below(sizeof interesting)]);
        break;
      case 3:  // delete a run
        if (at < input.size()) {
          const std::size_t n = std::min(input.size() - at, 1 + random.below(16));
          input.erase(input.begin() + static_cast<std::ptrdiff_t>(at), input.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 4: {  // repeat a run somewhere else
        if (at < input.size()) {
          const std::size_t n = std::min(input.size() - at, 1 + random.below(64));
          const Input run(input.begin() + static_cast<std::ptrdiff_t>(at),
                          input.begin() + static_cast<std::ptrdiff_t>(at + n));
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(random.below(input.size() + 1)), run.begin(),
                       run.end());
        }
        break;
      }
      default:  // cut the end
        input.resize(at);
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <corpus folder> <mutations>\n", argv[0]);
    return 2;
  }
  std::vector<Input> corpus;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::sort(corpus.begin(), corpus.end());
  if (corpus.empty()) {
    std::fprintf(stderr, "empty corpus: %s\n", argv[1]);
    return 2;
  }
  for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
  Random random;
  const long mutations = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < mutations; ++i) {
    const Input input = mutate(corpus[random.below(corpus.size())], random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%zu corpus files and %ld mutations read\n", corpus.size(), mutations);
  return 0;
}
