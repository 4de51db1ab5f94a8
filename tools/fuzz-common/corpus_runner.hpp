#pragma once
// Without libFuzzer: feeds every file of a corpus folder, then a fixed series of mutations of
// them, to a fuzz entry, so every build runs it briefly. The same mutations come on every run.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tirna::fuzz {

struct Mutations {
  // Bytes the readers under test look at (delimiters, size and id bytes); a replaced or inserted
  // byte is one of them.
  std::span<const std::uint8_t> interesting;
  // Leading bytes left alone, e.g. a selector that routes the input to one decoder.
  std::size_t kept_prefix = 0;
};

using Entry = void (*)(const std::uint8_t* data, std::size_t size);

// Usage of the program: <corpus folder> <mutations>. Returns the program's exit status.
int run_corpus(int argc, char** argv, const Mutations& mutations, Entry entry);

}  // namespace tirna::fuzz
