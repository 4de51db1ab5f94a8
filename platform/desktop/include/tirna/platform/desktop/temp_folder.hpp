#pragma once
// Whether a path lies in the temporary folder, as a downloaded archive opened in place does: what
// is kept there may be lost with that folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace tirna::platform::desktop {

// `path` as text (bytes that are not UTF-8 become U+FFFD) without its trailing "/" characters.
std::string comparable_path(const std::filesystem::path& path);

// True when `path` lies inside `temporary_folder`: its comparable path is longer than the
// folder's, begins with it and goes on with "/". Letter case counts. An empty folder text never
// matches.
bool inside_temp_folder(const std::filesystem::path& path, std::string_view temporary_folder);

// The same for $TMPDIR (when set and not empty), else "/tmp".
bool inside_temp_folder(const std::filesystem::path& path);

}  // namespace tirna::platform::desktop
