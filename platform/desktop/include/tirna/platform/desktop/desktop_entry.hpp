#pragma once
// The program's desktop entry ("tirna.desktop"): the applications menu and the desktop show it as
// the program's shortcut, and it makes the program the handler of tirna:// links
// (MimeType=x-scheme-handler/tirna; Exec="<program>" %u, the link as the program's one argument).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"

namespace tirna::platform::desktop {

inline constexpr std::string_view kDesktopEntryName = "tirna.desktop";

// The program's icon file, written by the notification set-up and named by the entry:
// the data home's "tirna/notify-icon.png".
std::optional<std::filesystem::path> program_icon_path();

// `argument` as one argument of an Exec key: in double quotes, with '"', '`', '$' and '\'
// behind a backslash and '%' doubled; the string escapes of the entry's values come on top.
std::string exec_argument(std::string_view argument);

// The entry's text for `program`, started in its own folder; none when the program's path cannot
// be written in an entry (not UTF-8, or control characters other than tab, line feed and
// carriage return).
std::optional<std::string> desktop_entry_text(const std::filesystem::path& program,
                                              const std::optional<std::filesystem::path>& icon);

// Writes the entry to the applications folder and makes it the default handler of
// x-scheme-handler/tirna through `xdg-mime default`. Failures leave the scheme unregistered
// without a word, as there is no one to tell; run at every start on a thread of its own.
void register_url_protocol(const std::filesystem::path& program);

// A shortcut: the entry written into `folder` (which must exist) as an executable file, which is
// what file managers ask of a launcher on the desktop.
common::Result<void> create_shortcut(const std::filesystem::path& folder, const std::filesystem::path& program);

}  // namespace tirna::platform::desktop
