#pragma once
// The user's folders by the XDG base directory rules: a variable that is unset, empty or not an
// absolute path is ignored and the home folder's default is used instead.

#include <filesystem>
#include <optional>

namespace tirna::platform::desktop {

// $HOME, else the home folder of the user database; none when neither is known.
std::optional<std::filesystem::path> home_folder();

// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> config_home();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cache_home();
// $XDG_RUNTIME_DIR; it has no default, so none when unset.
std::optional<std::filesystem::path> runtime_folder();

// Where desktop entries of the user's applications live: the data home's "applications".
std::optional<std::filesystem::path> applications_folder();
// The desktop: XDG_DESKTOP_DIR of the config home's "user-dirs.dirs", else ~/Desktop.
std::optional<std::filesystem::path> desktop_folder();

}  // namespace tirna::platform::desktop
