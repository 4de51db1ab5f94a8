/*
 * Counts and limits heap requests by replacing the program's global operator new and delete. The
 * replaced new forms lead to allocate, which updates the calling thread's Watch before it turns to
 * malloc. count_allocations and AllocationProbe switch the two kinds of watching on and off.
 */
#include "tirna/testing/allocation_watch.hpp"

#include <cstdlib>
#include <new>

namespace {

struct Watch {
  bool counting = false;
  std::size_t allocations = 0;
  bool probing = false;
  std::size_t refuse_above = 0;
  std::size_t largest = 0;
};
// Constant initialisation means operator new can use this from a thread's first allocation, with
// no constructor to run first.
constinit thread_local Watch watch;

void* allocate(std::size_t size) noexcept {
  if (watch.counting) ++watch.allocations;
  if (watch.probing) {
    if (size > watch.largest) watch.largest = size;
    // Null is the refusal: the throwing forms turn it into std::bad_alloc, the nothrow forms hand
    // it on.
    if (size > watch.refuse_above) return nullptr;
  }
  // malloc(0) may return null, which would look like a failure.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace tirna::testing {

std::size_t count_allocations(const std::function<void()>& work) {
  watch.allocations = 0;
  watch.counting = true;
  work();
  watch.counting = false;
  return watch.allocations;
}

AllocationProbe::AllocationProbe(std::size_t refuse_above) {
  watch.probing = true;
  watch.refuse_above = refuse_above;
  watch.largest = 0;
}
AllocationProbe::~AllocationProbe() { watch.probing = false; }
std::size_t AllocationProbe::largest() const noexcept { return watch.largest; }

}  // namespace tirna::testing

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
