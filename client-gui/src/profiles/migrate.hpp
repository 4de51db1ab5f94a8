#pragma once

#include <string_view>

namespace tirna::gui {

// Renames profile folders of older versions, named by the user alone, to the name the default node
// gives them; a folder without a store, or whose new name is taken, is left alone.
void migrate_old_profiles(std::string_view default_node_address);

}  // namespace tirna::gui
