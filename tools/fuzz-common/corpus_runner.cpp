/*
 * Loads a folder of inputs into memory, runs the entry on each as it stands, then on mutated
 * copies. One generator drives both the pick of an input and the edits to it, so an extra draw
 * anywhere shifts the picks and edits after it. Each mutated copy starts from a loaded file, not
 * from an earlier copy, and the loaded files stay unchanged.
 */
#include "corpus_runner.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tirna::fuzz {
namespace {

using Input = std::vector<std::uint8_t>;

// xorshift64*: the same mutations on every run.
struct Random {
  // Must start nonzero: shifts and xors keep a zero state at zero, so every draw would be 0.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

std::ptrdiff_t offset(std::size_t at) { return static_cast<std::ptrdiff_t>(at); }

Input mutate(Input input, const Mutations& how, Random& random) {
  const auto& bytes = how.interesting;
  const auto some_byte = [&] {
    return bytes.empty() ? static_cast<std::uint8_t>(random.next()) : bytes[random.below(bytes.size())];
  };
  const std::size_t steps = 1 + random.below(4);
  for (std::size_t i = 0; i < steps; ++i) {
    // An input shorter than the prefix gives from == size; then at is the size too, and just the
    // insert case changes it, by appending.
    const std::size_t from = std::min(how.kept_prefix, input.size());
    // With a kept prefix of 1 and 5 bytes, at is 1 to 5; 5 is the end, where an insert appends and
    // the other cases change nothing.
    const std::size_t at = from + random.below(input.size() - from + 1);
    switch (random.below(6)) {
      case 0:  // flip one bit
        if (at < input.size()) input[at] ^= static_cast<std::uint8_t>(1u << random.below(8));
        break;
      case 1:  // replace one byte
        if (at < input.size()) input[at] = some_byte();
        break;
      case 2:  // insert one byte
        input.insert(input.begin() + offset(at), some_byte());
        break;
      case 3:  // delete a run
        if (at < input.size()) {
          const std::size_t n = std::min(input.size() - at, 1 + random.below(16));
          input.erase(input.begin() + offset(at), input.begin() + offset(at + n));
        }
        break;
      case 4: {  // repeat a run somewhere else
        if (at < input.size()) {
          const std::size_t n = std::min(input.size() - at, 1 + random.below(64));
          // A copy, because a vector must not be given its own range to insert.
          const Input run(input.begin() + offset(at), input.begin() + offset(at + n));
          const std::size_t to = from + random.below(input.size() - from + 1);
          input.insert(input.begin() + offset(to), run.begin(), run.end());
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

int run_corpus(int argc, char** argv, const Mutations& mutations, Entry entry) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <corpus folder> <mutations>\n", argv[0]);
    return 2;
  }
  std::vector<Input> corpus;
  for (const auto& file_entry : std::filesystem::directory_iterator(argv[1])) {
    if (!file_entry.is_regular_file()) continue;
    std::ifstream file(file_entry.path(), std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // Sorted, so the mutations do not depend on the order the folder lists its files in.
  std::sort(corpus.begin(), corpus.end());
  // The pick below indexes the corpus, so it needs at least one file.
  if (corpus.empty()) {
    std::fprintf(stderr, "empty corpus: %s\n", argv[1]);
    return 2;
  }
  for (const auto& input : corpus) entry(input.data(), input.size());
  Random random;
  // Text without a leading number reads as 0, so just the corpus files run.
  const long count = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    const Input input = mutate(corpus[random.below(corpus.size())], mutations, random);
    entry(input.data(), input.size());
  }
  std::printf("%zu corpus files and %ld mutations read\n", corpus.size(), count);
  return 0;
}

}  // namespace tirna::fuzz
