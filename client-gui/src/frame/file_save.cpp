/*
 * Carries out a pending request to save a received file, once per request. The request is taken
 * out of the state, the file's local copy is looked up and copied where the user chooses, and a
 * failure is written back to the state for the status line and the file's row.
 */
#include "frame/file_save.hpp"

#include <optional>
#include <string>
#include <utility>

#include "bubbles/received_file.hpp"
#include "chat/file_row.hpp"
#include "frame/save_file.hpp"
#include "state/ui_state.hpp"
#include "tirna/backend/files_registry.hpp"
#include "widgets/catalogue_text.hpp"

namespace tirna::gui {

namespace {

// What went wrong, none when the copy was made or the user cancelled.
std::optional<std::string> save_file(const App& app, const UiState& state, const core::FileRef& file) {
  // Without a file registry or a local copy there is nothing to copy, and no dialog opens.
  const auto local = state.files ? state.files->downloaded_file_path(file) : std::nullopt;
  if (!local) return file_missing_text(state, file);
  return copy_where_chosen(app, *local, {save_name(file.name), {}});
}

}  // namespace

void save_chosen_file(const App& app, UiState& state) {
  // Emptied before the dialog runs, so one request cannot open it again on the next frame.
  const auto file = std::exchange(state.file_to_save, std::nullopt);
  if (!file) return;
  // An earlier failure goes even if this attempt is cancelled.
  state.file_save_failure.reset();
  const auto failure = save_file(app, state, *file);
  if (!failure) return;
  std::string text = message_text("gui-app-render-bubble-content-4", {{"e", *failure}});
  set_status(state, text, true);
  // Kept with the blob id to tie the text to its file; moved only now, since the status line
  // needed it first.
  state.file_save_failure.emplace(file->blob_id, std::move(text));
}

}  // namespace tirna::gui
