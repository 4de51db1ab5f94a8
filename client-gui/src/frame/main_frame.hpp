#pragma once

#include <chrono>

#include "app/app.hpp"

namespace tirna::gui {

// The signed-in window: per-frame upkeep of the state, the dialogs, and the panels (rail,
// conversations, status line, banners, the chat area). Panels whose screens are not built yet
// keep their place.
void render_main(App& app, UiState& state);

// Per-frame upkeep, in this order: the error log, the palette's style, the open conversation's unread
// mark, the drafts.
void log_status_error(UiState& state, std::chrono::system_clock::time_point now);
void apply_theme_when_changed(UiState& state);
void clear_open_unread(UiState& state, bool focused);
void swap_drafts(UiState& state);

}  // namespace tirna::gui
