#pragma once
// The XDG desktop portal's FileChooser on the session bus, shared by the save and open dialogs:
// one call, its answer awaited, the first chosen file as a local path.

#include <gio/gio.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/platform/desktop/open_dialog.hpp"

namespace tirna::platform::desktop {

using ChosenFile = common::Result<std::optional<std::filesystem::path>>;

// Adds the "filters" option to `options` (a vardict builder); nothing for no filter.
void add_filters(GVariantBuilder& options, const std::vector<FileFilter>& filters);

// Calls `method` ("SaveFile", "OpenFile") with the options begun in `options` (a vardict builder,
// ended here) and waits for the user's answer; none when the user cancelled. `dialog` names the
// dialog in the error texts.
ChosenFile ask_file_chooser(const char* method, GVariantBuilder& options, const std::string& dialog);

}  // namespace tirna::platform::desktop
