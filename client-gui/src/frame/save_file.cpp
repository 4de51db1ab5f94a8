/*
 * Helpers shared by the saving code: two ask for a path and copy a file there, two find a
 * message's entry and its unmarked text. None of them changes the state; failures come back as
 * text for the caller to show.
 */
#include "frame/save_file.hpp"

#include <algorithm>
#include <system_error>

namespace tirna::gui {

// A window without a dialog gives a failure, not an empty choice, so it is not mistaken for a
// cancel.
platform::desktop::SaveChoice ask_save_path(const App& app, const platform::desktop::SaveRequest& request) {
  if (!app.desktop.save_dialog) return common::fail(std::string("no save dialog"));
  return app.desktop.save_dialog->choose(request);
}

std::optional<std::string> copy_where_chosen(const App& app, const std::filesystem::path& local,
                                             const platform::desktop::SaveRequest& request) {
  const auto chosen = ask_save_path(app, request);
  if (!chosen) return chosen.error().text();
  // The choice has two layers: the outer one fails when asking failed, the inner one is empty when
  // the user cancelled.
  if (!*chosen) return std::nullopt;
  // The dialog has asked before a file that exists was chosen.
  std::error_code error;
  // With the error code a failed copy is returned as text instead of thrown.
  std::filesystem::copy_file(local, **chosen, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return error.message();
  return std::nullopt;
}

// The pointer leads into the state's own list, so use it before that list changes.
const backend::DisplayEntry* find_entry(const UiState& state, const std::pair<Uuid, std::int64_t>& at) {
  const auto list = state.messages.find(at.first);
  if (list == state.messages.end()) return nullptr;
  const auto entry = std::find_if(list->second.begin(), list->second.end(),
                                  [&](const backend::DisplayEntry& e) { return e.message_id == at.second; });
  return entry == list->second.end() ? nullptr : &*entry;
}

std::string bare_text(const backend::DisplayEntry& entry) {
  std::string_view text = entry.text;
  // Only own entries lose the marker; the same characters at the start of someone else's message
  // are their text and stay.
  if (entry.own && text.starts_with(backend::kOwnMarker)) text.remove_prefix(backend::kOwnMarker.size());
  return std::string(text);
}

}  // namespace tirna::gui
