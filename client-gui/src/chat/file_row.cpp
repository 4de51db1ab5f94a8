/*
 * Draws a file message's row and reports what the user asked for. A file without a local copy
 * shows its download status, which may yield a download request; one with a copy offers saving
 * and, for a video, opening. Saving and downloading are returned as a BubbleAction for the caller
 * to carry out, while opening happens right here. The backend's progress is looked up by blob id
 * and turned into DownloadStatus, which file_missing_text also uses.
 */
#include "chat/file_row.hpp"

#include <algorithm>

#include "bubbles/received_file.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/desktop/open.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

// Joins the lambdas' call operators into one overload set, so std::visit picks by the
// alternative's type. An alternative without a matching lambda does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::optional<std::filesystem::path> local_copy(const UiState& state, const core::FileRef& file) {
  if (!state.files) return std::nullopt;
  return state.files->downloaded_file_path(file);
}

void render_details(const core::FileRef& file, ui::Color text_colour) {
  ui::TextLook name;
  name.face = ui::Face::Bold;
  name.color = text_colour;
  // Only the displayed name is cleaned; the FileRef keeps the name as the sender gave it.
  ui::label(common::without_disguising_characters(file.name), name);
  ui::TextLook size;
  size.color = ui::scaled(text_colour, 0.7f);
  ui::label(format_file_size(file.size), size);
}

}  // namespace

// None means either that there is no file service or that it has no progress recorded for this
// blob.
std::optional<DownloadStatus> download_status(const UiState& state, const core::FileRef& file) {
  if (!state.files) return std::nullopt;
  const auto progress = state.files->progress(file.blob_id);
  if (!progress) return std::nullopt;
  return std::visit(Overloaded{
                        [](const backend::Downloading& d) { return DownloadStatus{DownloadStatus::Downloading{d.received, d.total}}; },
                        [](const backend::DownloadGone&) { return DownloadStatus{DownloadStatus::Gone{}}; },
                        [](const backend::DownloadFailed& f) { return DownloadStatus{DownloadStatus::Failed{f.text}}; },
                    },
                    *progress);
}

// Only a failure and a vanished file have texts of their own; a running download and an unknown
// status share the last one.
std::string file_missing_text(const UiState& state, const core::FileRef& file) {
  const auto status = download_status(state, file);
  if (status) {
    if (const auto* failed = std::get_if<DownloadStatus::Failed>(&status->value))
      return i18n::format_message(i18n::current_language(), "gui-app-file-missing-text-2", {{"e", failed->text}});
    if (std::holds_alternative<DownloadStatus::Gone>(status->value))
      return std::string(i18n::tr("gui-app-file-missing-text-1"));
  }
  return std::string(i18n::tr("gui-app-file-missing-text-3"));
}

std::optional<BubbleAction> render_file_row(UiState& state, const core::FileRef& file, ui::Color text_colour,
                                            float width) {
  constexpr float kIconColumn = 34;
  std::optional<BubbleAction> action;
  const auto local = local_copy(state, file);
  // Goes by the type stated in the message, which decides the icon and whether the open button
  // appears.
  const bool video = file.mime.starts_with("video/");
  ui::horizontal([&] {
    ui::TextLook icon;
    icon.size = 22;
    icon.wrap = false;
    ui::label(video ? "🎬" : "📎", icon);
    // The text column gets the width less the icon's 34, so 300 leaves 266, and it never falls
    // below 1.
    ui::vertical(std::max(1.0f, width - kIconColumn), [&] {
      render_details(file, text_colour);
      if (!local) {
        if (auto retry = render_file_status(file, download_status(state, file), text_colour))
          action = BubbleAction{BubbleAction::DownloadFile{std::move(*retry)}};
        // Leaves only this column's lambda: the row is still completed and `action` returned. The
        // buttons below need the local copy.
        return;
      }
      ui::horizontal([&] {
        // The sender chose the bytes and the name: only a video that is what its name says goes
        // to the default application.
        if (video && ui::button(i18n::tr("gui-app-render-bubble-content-3")).clicked)
          if (const auto copy = openable_copy(*local, file.name))
            (void)platform::desktop::open_with_default_application(copy->string());
        if (ui::button(i18n::tr("gui-app-render-home-menu-3")).clicked)
          action = BubbleAction{BubbleAction::SaveFile{file}};
      });
      // The state holds a single save failure, so the blob id decides which file's row shows it.
      if (state.file_save_failure && state.file_save_failure->first == file.blob_id) {
        ui::TextLook failed;
        failed.color = ui::rgb(0xDC5A5A);
        ui::label(state.file_save_failure->second, failed);
      }
    });
  });
  return action;
}

}  // namespace tirna::gui
