#pragma once
// Watches the global operator new of this test program on the calling thread: the largest request
// made while a probe lives, and a refusal (std::bad_alloc) of any request above its bound, so a
// test of a hostile picture fails instead of exhausting the machine's memory.

#include <cstddef>

namespace tirna::backend::testing {

class AllocationProbe {
 public:
  explicit AllocationProbe(std::size_t refuse_above);
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  // The largest request since the probe began, refused ones included.
  std::size_t largest() const noexcept;
};

}  // namespace tirna::backend::testing
