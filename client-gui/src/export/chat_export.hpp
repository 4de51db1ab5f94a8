#pragma once
// A conversation saved as a text file: one "author: body" line per message. The text is made on
// the window thread (it only reads the shown entries); the file is written on a thread of its own,
// whose outcome the frame polls.

#include <filesystem>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tirna/backend/events.hpp"

namespace tirna::gui {

// The lines joined by single line feeds (none after the last): "you" for the user's own messages
// (the marker taken off), the other party's user name for the rest; attachments as "[photo]" or
// "[file: name]".
std::string chat_export_text(std::string_view peer_username, std::span<const backend::DisplayEntry> entries);

// "tirna-<label>.txt", with the characters a file name cannot hold replaced by "_".
std::string suggested_export_name(std::string_view label);

// Writes `text` to `path` (created or replaced). None when written, else the error's text.
std::optional<std::string> write_chat_export(const std::filesystem::path& path, const std::string& text);

// A write running on its own thread. `poll` gives the outcome once, in the frame it is ready:
// an empty optional while running, then the write's result.
class ChatExport {
 public:
  ChatExport(std::filesystem::path path, std::string text);
  bool running() const { return pending_.valid(); }
  std::optional<std::optional<std::string>> poll();

 private:
  std::future<std::optional<std::string>> pending_;
};

}  // namespace tirna::gui
