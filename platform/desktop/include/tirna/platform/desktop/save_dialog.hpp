#pragma once
// The desktop's save-file dialog: the user picks where a file goes. Asking waits for the answer.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"

namespace tirna::platform::desktop {

struct SaveFilter {
  std::string name;       // as the dialog shows it, e.g. "JPEG"
  std::string extension;  // without the dot, e.g. "jpg"
};

struct SaveRequest {
  std::string suggested_name;
  std::vector<SaveFilter> filters;  // none: every file
};

// The chosen path; none when the user cancelled.
using SaveChoice = common::Result<std::optional<std::filesystem::path>>;

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  virtual SaveChoice choose(const SaveRequest& request) = 0;
};

// The XDG desktop portal's FileChooser on the session bus.
std::unique_ptr<SaveDialog> portal_save_dialog();

}  // namespace tirna::platform::desktop
