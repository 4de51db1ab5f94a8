/*
 * Wipes memory with explicit_bzero, which compilers don't drop as a dead store.
 */
#include "tirna/common/bytes.hpp"

#include <string.h>

namespace tirna::common {

void secure_zero(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) ::explicit_bzero(data, size);
}

}  // namespace tirna::common
