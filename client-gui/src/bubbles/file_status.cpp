/*
 * Turns a download's state into what stands under the bubble: a dimmed label, or after a failure a
 * row with a button. Nothing is downloaded here; a click on the button only hands the file back to
 * the caller.
 */
#include "bubbles/file_status.hpp"

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

// The division rounds down: 2 of 3 bytes give 66, and 100 appears only once received reaches
// total.
std::uint64_t download_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return 0;
  // Through 128 bits: received × 100 must not wrap for files near 2^64 bytes.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(received) * 100 / total);
}

std::string file_status_text(const std::optional<DownloadStatus>& status) {
  if (!status) return std::string(i18n::tr("gui-app-render-file-status-5"));
  if (const auto* d = std::get_if<DownloadStatus::Downloading>(&status->value)) {
    return i18n::format_message(i18n::current_language(), "gui-app-render-file-status-1",
                                {{"pct", std::to_string(download_percent(d->received, d->total))}});
  }
  if (std::holds_alternative<DownloadStatus::Gone>(status->value)) {
    return std::string(i18n::tr("gui-app-render-file-status-2"));
  }
  return {};
}

std::optional<core::FileRef> render_file_status(const core::FileRef& file, const std::optional<DownloadStatus>& status,
                                                ui::Color text_color) {
  ui::TextLook muted;
  muted.color = ui::scaled(text_color, 0.75f);
  // An absent status must be ruled out first, since the second test reads through the optional.
  if (!status || !std::holds_alternative<DownloadStatus::Failed>(status->value)) {
    ui::label(file_status_text(status), muted);
    return std::nullopt;
  }
  // The click happens inside the row's lambda, which cannot return from this function, so it is
  // carried out in this flag.
  bool retry = false;
  ui::horizontal([&] {
    ui::label(i18n::tr("gui-app-render-file-status-3"), muted);
    retry = ui::button(i18n::tr("gui-app-render-file-status-4")).clicked;
  });
  if (retry) return file;
  return std::nullopt;
}

}  // namespace tirna::gui
