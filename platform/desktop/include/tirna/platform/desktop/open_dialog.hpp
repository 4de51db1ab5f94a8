#pragma once
// The desktop's open-file dialog: the user picks a file to read. Asking waits for the answer.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"

namespace tirna::platform::desktop {

// A kind of file the dialog offers.
struct FileFilter {
  std::string name;                     // as the dialog shows it, e.g. "image"
  std::vector<std::string> extensions;  // without the dot, e.g. "png"
};

struct OpenRequest {
  std::vector<FileFilter> filters;  // none: every file
};

// The chosen path; none when the user cancelled.
using OpenChoice = common::Result<std::optional<std::filesystem::path>>;

// Through the XDG desktop portal's FileChooser on the session bus.
OpenChoice portal_open_file(const OpenRequest& request);

}  // namespace tirna::platform::desktop
