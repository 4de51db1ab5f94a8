#include "export/chat_export.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tirna/core/wire/file_ref.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "worker/detached_task.hpp"

namespace tirna::gui {

std::string chat_export_text(std::string_view peer_username, std::span<const backend::DisplayEntry> entries) {
  std::string out;
  bool first = true;
  for (const backend::DisplayEntry& entry : entries) {
    // Whose message it is comes from the sender, never from the text: a peer whose text begins
    // with the own-message marker stays the peer.
    std::string_view body = entry.text;
    if (entry.own && body.starts_with(backend::kOwnMarker)) body.remove_prefix(backend::kOwnMarker.size());
    const std::string_view author = entry.own ? i18n::tr("gui-app-render-chat-27") : peer_username;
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
    out.append(author).append(": ").append(shown);
  }
  return out;
}

std::string suggested_export_name(std::string_view label) {
  std::string name(label);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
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
