#pragma once
// Watches the global operator new of the test program that links this, on the calling thread only:
// other threads of the program never change what a test sees.

#include <cstddef>
#include <functional>

namespace tirna::testing {

// The allocations made on the calling thread while `work` runs.
std::size_t count_allocations(const std::function<void()>& work);

// While it lives: the largest request made on this thread, and a refusal (std::bad_alloc) of any
// request above its bound, so a test of a hostile input fails instead of exhausting the machine.
class AllocationProbe {
 public:
  explicit AllocationProbe(std::size_t refuse_above);
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  // The largest request since the probe began, refused ones included.
  std::size_t largest() const noexcept;
};

}  // namespace tirna::testing
