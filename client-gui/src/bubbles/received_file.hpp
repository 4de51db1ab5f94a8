#pragma once
// Files other members sent, as the bubble hands them to the desktop: the name a copy is saved
// under, the copy itself, and whether a file may go to the system's default application. The
// sender chose the name, the type and the bytes, so none of them is taken on trust.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"

namespace tirna::gui {

// The sender's name without "/", "\\", "..", control characters or the invisible ones that
// disguise a name, cut to 255 bytes at a character boundary with its extension kept; "file" when
// nothing is left.
std::string save_name(std::string_view name);

// The copy of a downloaded file to hand to the default application, or none when it may not go
// there: the extension of the sender's name must be one of the documents and media the viewers
// take (pictures, audio, video, PDF), the copy's header must be of that same kind, and the
// desktop's own type of the handed copy (named with that extension, so the desktop need not
// guess) must agree. So a program, a script or a web page named "clip.mp4" is not handed on.
std::optional<std::filesystem::path> openable_copy(const std::filesystem::path& local, std::string_view name);

}  // namespace tirna::gui
