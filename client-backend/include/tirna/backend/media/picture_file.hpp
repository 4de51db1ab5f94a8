#pragma once
// Picture files the user chose to send: read, decoded (the format told by the content) within the
// limits of chosen files, then prepared as a photo or made into a file's thumbnail. Blocking
// calls, meant for the runtime's blocking pool.

#include <filesystem>
#include <optional>
#include <string_view>

#include "tirna/backend/media/photo.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::backend {

// The read error, the decoder's refusal or error, or the encoder's error.
common::Result<PreparedPhoto> prepare_photo_file(const std::filesystem::path& file);

// The thumbnail of a file sent as a file: only for a type of at least 6 bytes that begins with
// "image/"; none when the file cannot be read or decoded, or no thumbnail fits.
std::optional<common::Bytes> file_thumbnail(const std::filesystem::path& file, std::string_view mime);

}  // namespace tirna::backend
