/*
 * Renames old profile folders in two passes, collecting the entries first and then checking and
 * renaming each one. Problems with one folder don't stop the others.
 */
#include "profiles/migrate.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "profiles/profile_name.hpp"
#include "profiles/profile_paths.hpp"
#include "tirna/common/diagnostics.hpp"

namespace tirna::gui {

void migrate_old_profiles(std::string_view default_node_address) {
  namespace fs = std::filesystem;
  const fs::path root = profiles_root();
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  // Without a readable profiles folder there is nothing to rename.
  if (ec) return;
  // Listed first: renaming while the listing runs could show a folder twice.
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) {
    const std::string old_name = entry.filename().string();
    // Old names are the user alone, so a name containing '@' is not one of them.
    if (old_name.find('@') != std::string::npos) continue;
    std::error_code probe;
    if (!fs::exists(entry / "store.sqlite", probe)) continue;
    const fs::path target = root / profile_name_for(default_node_address, old_name);
    // A target whose existence can't be determined counts as taken.
    if (fs::exists(target, probe) || probe) continue;
    std::error_code renamed;
    fs::rename(entry, target, renamed);
    // A failed rename is only logged, and the loop goes on to the next folder.
    if (renamed) common::write_diagnostic("[profile] не перенёс " + old_name + ": " + renamed.message());
  }
}

}  // namespace tirna::gui
