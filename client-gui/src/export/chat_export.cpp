#include "export/chat_export.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "text/file_name.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "worker/detached_task.hpp"

namespace tirna::gui {

namespace {

// Control characters but the tab (C0, DEL, C1) would reach a terminal that shows the file as
// escape sequences.
bool is_dropped_control(UChar32 c) { return c != '\t' && (c < 0x20 || (c >= 0x7F && c < 0xA0)); }

bool is_line_break(UChar32 c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Appends `text` as one line: line breaks and control characters are dropped.
void append_name(std::string& out, std::string_view text) {
  const std::string valid = common::valid_utf8(text);
  for (std::size_t pos = 0; pos < valid.size();) {
    const UChar32 c = common::next_code_point(valid, pos);
    if (!is_line_break(c) && !is_dropped_control(c)) common::append_code_point(out, c);
  }
}

// Appends a message's body: each line break (CR LF, CR, LF or a Unicode line or paragraph
// separator) goes on a line that starts with two spaces, so only a message's first line starts
// with an author, and a body cannot write a line that reads as another message; control
// characters are dropped.
void append_body(std::string& out, std::string_view text) {
  const std::string valid = common::valid_utf8(text);
  for (std::size_t pos = 0; pos < valid.size();) {
    const UChar32 c = common::next_code_point(valid, pos);
    if (is_line_break(c)) {
      if (c == '\r' && pos < valid.size() && valid[pos] == '\n') ++pos;
      out += "\n  ";
    } else if (!is_dropped_control(c)) {
      common::append_code_point(out, c);
    }
  }
}

}  // namespace

std::string chat_export_text(std::span<const backend::DisplayEntry> entries,
                             const std::unordered_set<std::int64_t>& deleted, const AuthorOf& author) {
  std::string out;
  bool first = true;
  for (const backend::DisplayEntry& entry : entries) {
    if (deleted.contains(entry.message_id)) continue;
    // Whose message it is comes from the sender, never from the text: a peer whose text begins
    // with the own-message marker stays the peer.
    std::string_view body = entry.text;
    if (entry.own && body.starts_with(backend::kOwnMarker)) body.remove_prefix(backend::kOwnMarker.size());
    const std::string writer = entry.own ? std::string(i18n::tr("gui-app-render-chat-27")) : author(entry.message_id);
    std::string shown;
    if (const auto file = core::parse_file_ref(body)) {
      shown = file->is_image() ? std::string(i18n::tr("gui-app-export-chat-to-file-1"))
                               : i18n::format_message(i18n::current_language(), "gui-app-export-chat-to-file-2",
                                                      {{"name", common::without_disguising_characters(file->name)}});
    } else {
      shown = std::string(body);
    }
    if (!first) out += '\n';
    first = false;
    append_name(out, writer);
    out += ": ";
    append_body(out, shown);
  }
  return out;
}

std::string suggested_export_name(std::string_view title) {
  std::string name;
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unfit = c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
    name += unfit ? '_' : c;
  }
  for (std::size_t dots = name.find(".."); dots != std::string::npos; dots = name.find("..", dots))
    name.replace(dots, 2, "_");
  if (name.ends_with('.')) name.back() = '_';  // it would make ".." with the extension
  return fitted_file_name("tirna-" + name, ".txt");
}

std::optional<std::string> write_chat_export(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return std::string(std::strerror(errno));
  file.write(text.data(), std::streamsize(text.size()));
  file.close();
  if (!file) return std::string(std::strerror(errno));
  return std::nullopt;
}

ChatExport::ChatExport(std::filesystem::path path, std::string text)
    : pending_(run_detached([path = std::move(path), text = std::move(text)] { return write_chat_export(path, text); })) {}

std::optional<std::optional<std::string>> ChatExport::poll() { return take_if_ready(pending_); }

}  // namespace tirna::gui
