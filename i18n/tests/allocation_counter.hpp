#pragma once
// Counts the calls of the global operator new in this test program.

#include <cstddef>

namespace tirna::i18n::testing {

// Allocations since the process started, on every thread.
std::size_t allocation_count();

}  // namespace tirna::i18n::testing
