#pragma once
// A file in a bubble: its icon, name, size and download state, and once it is here the buttons
// that open a video and save a copy where the user chooses.

#include <optional>
#include <string>

#include "bubbles/file_status.hpp"
#include "chat/bubble_action.hpp"

namespace tirna::gui {

// What the transfers know of the file's download; none without a backend or an entry.
std::optional<DownloadStatus> download_status(const UiState& state, const core::FileRef& file);

// Why a file has no local copy yet: the transfer's failure, the file gone, or still on its way.
std::string file_missing_text(const UiState& state, const core::FileRef& file);

// The row, `width` wide; its "Save" hands back BubbleAction::SaveFile, and the last failed save of
// the file is told under the buttons.
std::optional<BubbleAction> render_file_row(UiState& state, const core::FileRef& file,
                                            platform::ui::Color text_colour, float width);

}  // namespace tirna::gui
