#pragma once
// Text that is a secret (a password, a recovery phrase): wiped from memory when dropped.

#include <string>

#include "tirna/common/bytes.hpp"

namespace tirna::backend {

using SecretText = std::basic_string<char, std::char_traits<char>, common::ZeroingAllocator<char>>;

}  // namespace tirna::backend
