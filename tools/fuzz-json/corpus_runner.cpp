// Without libFuzzer: feeds every file of a corpus folder, and a fixed series of mutations of
// them, to the fuzz entry, so every build runs it briefly.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

// xorshift64*: the same mutations on every run.
struct Random {
  // Any start but zero works; zero would stay zero through the shifts and xors.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  // Zero for an empty range avoids a division by zero and uses up no draw.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

constexpr std::uint8_t json_bytes[] = {'{', '}', '[', ']', '"', ':', ',', '\\', 'u', '0', '-', '.', 'e',
                                       'n', 't', 'f', ' ', '\n', 0x00, 0x80, 0xC3, 0xED, 0xFF};

Input mutate(Input input, Random& random) {
  const int steps = 1 + static_cast<int>(random.below(4));
  // Steps build on each other: the position is drawn anew from the size the last step left.
  for (int i = 0; i < steps; ++i) {
    const std::size_t at = random.below(input.size() + 1);
    switch (random.below(5)) {
      case 0:  // replace one byte
        // at can equal the size, one past the last byte, so it is pulled back: with 4 bytes, 3 and
        // 4 both give index 3. An empty input has no byte to replace.
        if (!input.empty()) input[std::min(at, input.size() - 1)] = json_bytes[random.below(sizeof json_bytes)];
        break;
      case 1:  // insert one byte
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), json_bytes[random.below(sizeof json_bytes)]);
        break;
      case 2:  // delete a run
        if (at < input.size()) {
          // The run is 1 to 8 bytes, cut at the end: with 10 bytes and at 7, a draw of 5 asks for
          // 6 and removes 3.
          const std::size_t n = std::min(input.size() - at, 1 + random.below(8));
          input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                      input.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 3: {  // duplicate a run
        if (at < input.size()) {
          const std::size_t n = std::min(input.size() - at, 1 + random.below(32));
          // Copied first, since the insert may move the bytes that iterators into the input point
          // at.
          const Input run(input.begin() + static_cast<std::ptrdiff_t>(at),
                          input.begin() + static_cast<std::ptrdiff_t>(at + n));
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(random.below(input.size() + 1)), run.begin(),
                       run.end());
        }
        break;
      }
      default:  // cut the end
        // A position of 0 leaves nothing, so the entry can also meet an empty input; a position at
        // the end changes nothing.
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
  // Mutations pick files by index, and the order a folder is listed in is unspecified.
  std::sort(corpus.begin(), corpus.end());
  if (corpus.empty()) {
    std::fprintf(stderr, "empty corpus: %s\n", argv[1]);
    return 2;
  }
  for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
  Random random;
  const long mutations = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < mutations; ++i) {
    // The file is picked before mutate draws its steps; mutate works on a copy, so the corpus
    // keeps its bytes for later picks.
    const Input input = mutate(corpus[random.below(corpus.size())], random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%zu corpus files and %ld mutations read\n", corpus.size(), mutations);
  return 0;
}
