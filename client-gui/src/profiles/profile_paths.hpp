#pragma once
// Where profiles live: $XDG_DATA_HOME/tirna (by default ~/.local/share/tirna), since the program's
// own folder may be read-only. One folder per profile, and the language file shared by all.

#include <filesystem>
#include <string_view>

namespace tirna::gui {

// The profiles folder; "./tirna-profiles" when no home folder is known.
std::filesystem::path profiles_root();
std::filesystem::path language_file_path();
std::filesystem::path profile_dir(std::string_view profile_name);
// Whether this computer holds a key for the profile: its store file exists.
bool profile_has_store(std::string_view profile_name);
// Whether the profiles folder lies in the temporary folder, where its keys and messages would not
// last.
bool profiles_in_temp_folder();

}  // namespace tirna::gui
