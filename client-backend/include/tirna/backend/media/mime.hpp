#pragma once
// The media type a file is sent with, from its name.

#include <filesystem>
#include <string_view>

namespace tirna::backend {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// From the extension of the path's last component (the text after its last "."; a name whose only
// dot is its first character has none), ASCII letters compared without case: jpg, jpeg, png, gif,
// webp, mp4, m4v, mov, webm, mp3, ogg, opus, m4a, pdf, txt and zip have their types; anything
// else, no extension, or one that is not UTF-8, gives "application/octet-stream".
std::string_view mime_for_extension(const std::filesystem::path& path);

}  // namespace tirna::backend
