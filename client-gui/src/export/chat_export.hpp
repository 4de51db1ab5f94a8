#pragma once
// A conversation saved as a text file: one "author: body" line per message. The text is made on
// the window thread (it only reads the shown entries); the file is written on a thread of its own,
// whose outcome the frame polls.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "tirna/backend/events.hpp"

namespace tirna::gui {

// Who wrote a message that is not the user's own.
using AuthorOf = std::function<std::string(std::int64_t message_id)>;

// The lines joined by single line feeds (none after the last), messages deleted for everyone left
// out: "you" for the user's own messages (by their flag; the marker taken off), `author` for the
// rest; attachments as "[photo]" or "[file: name]". A message of several lines continues on lines
// that start with two spaces (carriage returns count as line breaks), so no body can pass for
// another message; control characters other than the tab are dropped from bodies and authors,
// and ill-formed UTF-8 becomes U+FFFD, so the file is plain UTF-8 text with LF lines.
std::string chat_export_text(std::span<const backend::DisplayEntry> entries,
                             const std::unordered_set<std::int64_t>& deleted, const AuthorOf& author);

// "tirna-<title>.txt" as one plain file name: "/", "\", control characters and ".." become "_",
// and so does a last "." of the title; a long title is cut at a character boundary so that the
// name has at most 255 bytes.
std::string suggested_export_name(std::string_view title);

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
