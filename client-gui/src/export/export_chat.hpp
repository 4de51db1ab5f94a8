#pragma once
// "Export history": the open conversation's shown messages to a text file the user picks.

#include "app/app.hpp"

namespace tirna::gui {

// Each message's real author (the sender's name as the chat shows it, else the conversation's),
// deleted messages left out.
std::string conversation_export_text(const UiState& state, const Uuid& conversation);

// Asks the save dialog (waiting for it) with "tirna-<title>.txt", then writes the text off the
// window thread. Cancelling does nothing; a dialog that fails goes to the status line at once,
// the write's outcome when it is known (poll_chat_export).
void export_chat_to_file(const App& app, UiState& state, const Uuid& conversation);

// Puts the finished write on the status line: "history saved" or the error.
void poll_chat_export(UiState& state);

}  // namespace tirna::gui
