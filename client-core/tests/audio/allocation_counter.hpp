#pragma once
// Allocations made on the calling thread while `work` runs.

#include <cstddef>
#include <functional>

namespace tirna::core::audio::testing {

std::size_t count_allocations(const std::function<void()>& work);

}  // namespace tirna::core::audio::testing
