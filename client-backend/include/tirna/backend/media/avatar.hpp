#pragma once
// An avatar: the largest centred square of a chosen picture, scaled to 256 × 256 with Lanczos-3
// and encoded as JPEG of quality 75.

#include <cstdint>
#include <filesystem>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"

namespace boost::asio {
class thread_pool;
}

namespace tirna::backend {

inline constexpr std::uint32_t kAvatarSide = 256;
inline constexpr int kAvatarQuality = 75;

// The avatar of a picture file's bytes (a file the user chose: kChosenFileLimits). The square's
// side is the shorter side; its left and top edges are (width − side) / 2 and (height − side) / 2
// rounded down. Fails with the decoder's or the encoder's error.
common::Result<common::Bytes> prepare_avatar(common::ByteView file_bytes);

// Reads the file and prepares its avatar, both on `blocking_pool`. Fails with the read error
// ("gui-backend-load-avatar-image-1"), prepare_avatar's errors, or "gui-backend-load-avatar-image-2"
// when the blocking job itself fails (out of memory).
platform::async::Task<common::Result<common::Bytes>> load_avatar_image(boost::asio::thread_pool& blocking_pool,
                                                                       std::filesystem::path file);

}  // namespace tirna::backend
