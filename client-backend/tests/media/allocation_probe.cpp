/*
 * Replaces the plain global new and delete with malloc and free, and lets a probe measure and
 * limit the requests of its own thread. Its constructor arms a thread-local state that allocate
 * consults, and its destructor disarms it. A thread has one such state, so probes on it must not
 * overlap.
 */
#include "allocation_probe.hpp"

#include <cstdlib>
#include <new>

namespace {

struct ProbeState {
  bool active = false;
  std::size_t refuse_above = 0;
  std::size_t largest = 0;
};
// Constant initialisation lets operator new read this at any time, even before dynamic
// initialisers have run.
constinit thread_local ProbeState probe;

void* allocate(std::size_t size) noexcept {
  if (probe.active) {
    // Recorded before the refusal, so refused sizes count; a request equal to the bound still
    // passes.
    if (size > probe.largest) probe.largest = size;
    if (size > probe.refuse_above) return nullptr;
  }
  // malloc(0) may return null, which would look like a failed allocation.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace tirna::backend::testing {

AllocationProbe::AllocationProbe(std::size_t refuse_above) { probe = {true, refuse_above, 0}; }
AllocationProbe::~AllocationProbe() { probe.active = false; }
std::size_t AllocationProbe::largest() const noexcept { return probe.largest; }

}  // namespace tirna::backend::testing

// Every plain form is replaced, so memory from one family is never released by another.
void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
