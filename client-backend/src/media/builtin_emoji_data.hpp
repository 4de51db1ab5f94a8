#pragma once
// The PNG bytes of the built-in emoji, in the order of kBuiltinEmoji.

#include <array>
#include <cstdint>

#include "tirna/common/bytes.hpp"

namespace tirna::backend::builtin_emoji_data {

extern const std::array<common::ByteView, 6> kPictures;

}  // namespace tirna::backend::builtin_emoji_data
