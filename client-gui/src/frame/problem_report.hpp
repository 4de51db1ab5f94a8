#pragma once
// The "Report a problem" block of the settings: puts on the clipboard what helps someone find a
// fault (the version, the system, the account's address, the time and the recent errors), never
// a message, a key or a password.

#include <chrono>
#include <string>

#include "state/ui_state.hpp"

namespace tirna::gui {

// The report as of `now`; times are local, by the window's clock.
std::string problem_report_text(const UiState& state, std::chrono::system_clock::time_point now);

void render_problem_report(UiState& state);

}  // namespace tirna::gui
