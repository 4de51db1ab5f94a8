#pragma once
// Whether the program runs from the temporary folder, as it does when opened straight out of a
// downloaded archive: the profiles beside it would be lost with that folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tirna::platform::desktop {

// `path` as text (bytes that are not UTF-8 become U+FFFD) without its trailing "/" characters.
std::string comparable_path(const std::filesystem::path& path);

// True when `program` lies inside `temporary_folder` (the value of TMPDIR, else "/tmp"): its
// comparable path is longer than the folder's, begins with it and goes on with "/". Letter case
// counts. An empty folder text never matches.
bool started_from_temp_folder(const std::filesystem::path& program, std::string_view temporary_folder);

// The same for the running program and $TMPDIR (when set and not empty), else "/tmp"; false when
// the program's path cannot be read.
bool started_from_temp_folder();

}  // namespace tirna::platform::desktop
