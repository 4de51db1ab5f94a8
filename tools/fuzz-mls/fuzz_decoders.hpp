#pragma once
// One fuzz input: the first byte picks a decoder, the rest is its input.

#include <cstddef>
#include <cstdint>

namespace tirna::fuzz_mls {

// Decodes the input; whatever decodes must encode back to the same bytes (the encoding is
// canonical), and a decoded tree is hashed and validated; selector 7 processes the input as an
// incoming message of a fixed group, 8 and 9 join a fixed joiner to a group (fuzz_join.hpp), 10
// decodes external senders and 11 a key package as the client reads it. Aborts when an invariant
// breaks.
void run_one(const std::uint8_t* data, std::size_t size);

}  // namespace tirna::fuzz_mls
