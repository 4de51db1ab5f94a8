/*
 * Finds the user's base folders from the XDG variables, with defaults below the home folder.
 * home_folder supports the other lookups by reading HOME and then the password database. The
 * desktop folder is also looked up in user-dirs.dirs. Nothing is created here, and an empty result
 * means that no absolute location was found.
 */
#include "tirna/platform/desktop/xdg.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tirna::platform::desktop {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  // Relative values count as unset, so results do not depend on the current folder.
  if (value == nullptr || *value == '\0' || *value != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> variable_or_home(const char* name, const char* below_home) {
  if (auto value = absolute_variable(name)) return value;
  if (auto home = home_folder()) return *home / below_home;
  return std::nullopt;
}

// The value of `key` in user-dirs.dirs: `KEY="$HOME/Desktop"` or `KEY="/absolute/path"`.
std::optional<fs::path> user_dir(std::string_view key, const fs::path& home) {
  const auto config = config_home();
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    // The shortest usable line is the key, "=" and two quotes: 15 + 3 = 18 characters for
    // XDG_DESKTOP_DIR. The size test also keeps the index in range, and the "=" test rejects
    // longer keys that begin the same way.
    if (!line.starts_with(key) || line.size() < key.size() + 3 || line[key.size()] != '=') continue;
    std::string_view value = std::string_view(line).substr(key.size() + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value == "$HOME") return home;
    // Six characters go, the slash included: what remains must be relative, because joining an
    // absolute path would discard home.
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value.starts_with('/')) return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_folder() {
  if (auto home = absolute_variable("HOME")) return home;
  // sysconf gives -1 when there is no fixed limit; 16384 bytes are used then.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives a return value of 0 with found null, so both are tested.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  // pw_dir points into buffer, so the text is copied into a path before the buffer goes.
  return fs::path(found->pw_dir);
}

std::optional<fs::path> data_home() { return variable_or_home("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> config_home() { return variable_or_home("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> cache_home() { return variable_or_home("XDG_CACHE_HOME", ".cache"); }
// There is no default below home: callers must handle an empty result.
std::optional<fs::path> runtime_folder() { return absolute_variable("XDG_RUNTIME_DIR"); }

std::optional<fs::path> applications_folder() {
  auto data = data_home();
  if (!data) return std::nullopt;
  return *data / "applications";
}

std::optional<fs::path> desktop_folder() {
  const auto home = home_folder();
  if (!home) return std::nullopt;
  if (auto configured = user_dir("XDG_DESKTOP_DIR", *home)) return configured;
  return *home / "Desktop";
}

}  // namespace tirna::platform::desktop
