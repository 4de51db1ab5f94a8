/*
 * Replaces the global new and delete operators with counting wrappers over malloc and free, so a
 * test can compare the count before and after the code it measures.
 */
#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Initialised at compile time, so allocations made while other globals are being constructed are
// counted too.
std::atomic<std::size_t> allocations{0};

void* allocate(std::size_t size) {
  // Relaxed order is enough because the number guards no other data. Failed requests count as
  // well.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the callers would take for exhausted memory.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace tirna::i18n::testing {

std::size_t allocation_count() { return allocations.load(std::memory_order_relaxed); }

}  // namespace tirna::i18n::testing

// Every plain form is replaced, so memory from one family is never released by another.
void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
// Forwards to the form above, so an array allocation is counted once.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
