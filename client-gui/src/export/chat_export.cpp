#include "export/chat_export.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tirna/common/unicode_text.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "worker/detached_task.hpp"

namespace tirna::gui {

namespace {

// The file's lines end in a line feed alone: a carriage return a message brought becomes one.
void append_lines(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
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
                                                      {{"name", file->name}});
    } else {
      shown = std::string(body);
    }
    if (!first) out += '\n';
    first = false;
    append_lines(out, writer);
    out += ": ";
    append_lines(out, shown);
  }
  return common::valid_utf8(out);  // a peer's broken bytes do not make the file unreadable as UTF-8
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
  return "tirna-" + name + ".txt";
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
