#include "profiles/profile_paths.hpp"

#include <system_error>

#include "tirna/platform/desktop/temp_folder.hpp"
#include "tirna/platform/desktop/xdg.hpp"

namespace tirna::gui {

std::filesystem::path profiles_root() {
  if (auto data = platform::desktop::data_home()) return *data / "tirna";
  return std::filesystem::path(".") / "tirna-profiles";
}

std::filesystem::path language_file_path() { return profiles_root() / "language.txt"; }

std::filesystem::path profile_dir(std::string_view profile_name) { return profiles_root() / std::string(profile_name); }

bool profile_has_store(std::string_view profile_name) {
  std::error_code ec;
  return std::filesystem::exists(profile_dir(profile_name) / "store.sqlite", ec);
}

bool profiles_in_temp_folder() {
  std::error_code ec;
  const auto root = std::filesystem::absolute(profiles_root(), ec);
  return !ec && platform::desktop::inside_temp_folder(root);
}

}  // namespace tirna::gui
