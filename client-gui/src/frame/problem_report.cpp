/*
 * Builds a plain text report from the client's version, the system, the account's address and the
 * error log, and puts it on the clipboard when the button is pressed. The text is made at that
 * moment, so it carries the time of the click and the errors logged until then. Times go through
 * the window's clock, both for the moment and for the offset from UTC.
 */
#include "frame/problem_report.hpp"

#include <cstdio>
#include <ctime>

#include "tirna/core/net/node_api.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/desktop/platform_facts.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

using std::chrono::system_clock;

// `at` in local time by the window's clock, formatted with strftime's `pattern`.
std::string local_time(system_clock::time_point at, const char* pattern) {
  // The offset is added before gmtime_r splits the time as UTC, which yields local time: 22:30 UTC
  // with 10800 seconds comes out as 01:30 of the next day. The offset is asked for at `at`, so an
  // older entry gets the one that held then.
  const std::time_t seconds = system_clock::to_time_t(at) + std::time_t(ui::clock().utc_offset(at).count());
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char out[64];
  // strftime returns the length written, or 0 when the result does not fit, which gives an empty
  // text.
  return std::string(out, std::strftime(out, sizeof out, pattern, &parts));
}

// "+03:00", "-05:30".
std::string offset_text(std::chrono::seconds offset) {
  const long minutes = long(std::chrono::duration_cast<std::chrono::minutes>(offset).count());
  // The sign is split off because the remainder of a negative number is negative too: -19800
  // seconds are -330 minutes, and 330 gives 5 and 30, so "-05:30".
  const long whole = minutes < 0 ? -minutes : minutes;
  char out[48];
  std::snprintf(out, sizeof out, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', whole / 60, whole % 60);
  return out;
}

}  // namespace

std::string problem_report_text(const UiState& state, system_clock::time_point now) {
  namespace desktop = platform::desktop;
  std::string text = "Tirna " + std::string(core::CLIENT_VERSION) + " — " + std::string(i18n::tr("gui-report-app")) +
                     " " + std::string(desktop::kOperatingSystem) + " " + std::string(desktop::kArchitecture) + "\n";
  text += std::string(i18n::tr("gui-report-account")) + ": " + state.my_address + "\n";
  text += std::string(i18n::tr("gui-report-time")) + ": " + local_time(now, "%Y-%m-%d %H:%M:%S") + " " +
          offset_text(ui::clock().utc_offset(now)) + "\n";
  text += std::string(i18n::tr("gui-report-errors")) + ":\n";
  if (state.error_log.empty()) text += "  " + std::string(i18n::tr("gui-report-no-errors")) + "\n";
  // Oldest first, as the log grows at its end.
  for (const auto& entry : state.error_log) text += "  " + local_time(entry.at, "%H:%M:%S") + " " + entry.text + "\n";
  return text;
}

void render_problem_report(UiState& state) {
  ui::separator();
  ui::TextLook strong;
  strong.tone = ui::Tone::Strong;
  ui::label(i18n::tr("gui-report-title"), strong);
  ui::label(i18n::tr("gui-report-hint"));
  if (ui::button(i18n::tr("gui-report-copy")).clicked) {
    ui::set_clipboard_text(problem_report_text(state, ui::clock().wall_now()));
    // Nothing in this block clears the flag, so the note stays on the following frames.
    state.report_copied = true;
  }
  if (state.report_copied) ui::label(i18n::tr("gui-report-copied"));
}

}  // namespace tirna::gui
