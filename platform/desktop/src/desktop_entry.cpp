/*
 * Builds the text of a desktop entry that starts the program and takes tirna: links, then writes
 * it either to the applications folder as that scheme's handler or to a given folder as a
 * shortcut. Both ways use desktop_entry_text, which gives nothing when the program path can't be
 * written in an entry. The Exec path is escaped twice, in a fixed order: exec_argument quotes it,
 * then string_value escapes the result.
 */
#include "tirna/platform/desktop/desktop_entry.hpp"

#include "files.hpp"
#include "spawn.hpp"
#include "text.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/desktop/xdg.hpp"

namespace tirna::platform::desktop {
namespace fs = std::filesystem;
namespace {

// Tab, line feed and carriage return pass because string_value has escapes for them; the other
// control characters have none.
bool fits_in_entry(std::string_view text) {
  if (!detail::is_valid_utf8(text)) return false;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return false;
  }
  return true;
}

// The escapes of a string value: backslash, tab, line feed, carriage return.
std::string string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<fs::path> program_icon_path() {
  auto data = data_home();
  if (!data) return std::nullopt;
  return *data / "tirna" / "notify-icon.png";
}

// The path /a$b becomes "/a\$b" here, and string_value then doubles the backslash. A percent sign
// is doubled because a single one would start a field code such as the %u added after it.
std::string exec_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::optional<std::string> desktop_entry_text(const fs::path& program, const std::optional<fs::path>& icon) {
  const std::string& path = program.native();
  if (!fits_in_entry(path)) return std::nullopt;
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tirna\n"
      "Exec=" + string_value(exec_argument(path) + " %u") + "\n"
      "Path=" + string_value(program.parent_path().native()) + "\n";
  // An unusable icon path costs only this line, not the entry.
  if (icon && fits_in_entry(icon->native())) text += "Icon=" + string_value(icon->native()) + "\n";
  text +=
      "Terminal=false\n"
      "Categories=Network;InstantMessaging;\n"
      "MimeType=x-scheme-handler/tirna;\n";
  return text;
}

void register_url_protocol(const fs::path& program) {
  const auto folder = applications_folder();
  const auto text = desktop_entry_text(program, program_icon_path());
  if (!folder || !text) return;
  std::error_code error;
  fs::create_directories(*folder, error);
  // The entry has to be in place before xdg-mime names it as the default; if writing fails,
  // registration ends silently.
  if (!detail::write_file_replacing(*folder / kDesktopEntryName, *text, 0644)) return;
  (void)detail::run_program("xdg-mime", {"default", std::string(kDesktopEntryName), "x-scheme-handler/tirna"},
                            {.quiet = true});
}

common::Result<void> create_shortcut(const fs::path& folder, const fs::path& program) {
  const auto text = desktop_entry_text(program, program_icon_path());
  if (!text) return common::fail(common::message_error("gui-install-create-shortcut-1"));
  return detail::write_file_replacing(folder / kDesktopEntryName, *text, 0755);
}

}  // namespace tirna::platform::desktop
