#pragma once
// Asking the desktop where a file goes, and the message entry a dialog is about.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/app.hpp"

namespace tirna::gui {

// The desktop's save dialog; a failure when the window has none.
platform::desktop::SaveChoice ask_save_path(const App& app, const platform::desktop::SaveRequest& request);

// Asks where `local` goes and copies it there; what went wrong, none when the copy was made or the
// user cancelled.
std::optional<std::string> copy_where_chosen(const App& app, const std::filesystem::path& local,
                                             const platform::desktop::SaveRequest& request);

// The shown entry of a message; null when its conversation has no list or the list lacks it.
const backend::DisplayEntry* find_entry(const UiState& state, const std::pair<Uuid, std::int64_t>& at);

// The text as its author wrote it: the own-message marker is the display's, not the message's.
std::string bare_text(const backend::DisplayEntry& entry);

}  // namespace tirna::gui
