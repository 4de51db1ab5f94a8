#pragma once
// The download state of an attached file under its bubble, with a retry after a failure.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/ui/color.hpp"

namespace tirna::gui {

// What the transfers know of a file's download, as the bubble reads it each frame.
struct DownloadStatus {
  struct Downloading {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
  };
  struct Gone {};
  struct Failed {
    std::string text;  // not shown: the row offers a retry instead
  };
  std::variant<Downloading, Gone, Failed> value;
};

// The whole percentage received, 0 when the size is not known.
std::uint64_t download_percent(std::uint64_t received, std::uint64_t total);

// The line shown for a state (none: nothing is known yet); empty for a failure, which is a row.
std::string file_status_text(const std::optional<DownloadStatus>& status);

// Draws the state in `text_color` dimmed to 0.75; after a failure "Not downloaded" and "Retry",
// whose click gives back a copy of the file to download again.
std::optional<core::FileRef> render_file_status(const core::FileRef& file, const std::optional<DownloadStatus>& status,
                                                platform::ui::Color text_color);

}  // namespace tirna::gui
