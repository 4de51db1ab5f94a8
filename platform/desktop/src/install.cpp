/*
 * Installs a program file by copying it into the install folder and starting that copy, which then
 * finishes the work. install_and_launch runs in the old process: it replaces the installed file
 * and starts it with the old process id, the old folder and a shortcuts flag. handle_install_args
 * reads those same options in the new process: it waits for the old one, merges its profiles, then
 * writes the shortcuts. The option names must therefore stay the same in both functions. A failed
 * copy or start is returned to the caller, while a failed merge or shortcut only goes to the
 * diagnostics stream.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "files.hpp"
#include "spawn.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/platform/desktop/desktop_entry.hpp"
#include "tirna/platform/desktop/install.hpp"
#include "tirna/platform/desktop/xdg.hpp"

namespace tirna::platform::desktop {
namespace fs = std::filesystem;
namespace {

// The argument behind the first `option`, if there is one.
std::optional<std::string_view> option_value(std::span<const std::string> args, std::string_view option) {
  const auto it = std::ranges::find(args, option);
  // An option that comes last has nothing behind it and counts as absent.
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

// Folders of a PATH-like list separated by ":"; empty parts are left out.
std::vector<fs::path> split_folder_list(std::string_view list) {
  std::vector<fs::path> folders;
  while (!list.empty()) {
    const auto colon = list.find(':');
    // Without a colon the count is npos and substr takes the whole rest. "a::b" gives "a" and "b",
    // because the second pass finds its colon at 0 and sees an empty part.
    if (const auto part = list.substr(0, colon); !part.empty()) folders.emplace_back(part);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

std::vector<fs::path> shortcut_folders() {
  // Once set, the variable replaces both default folders. Set to nothing, it gives an empty list
  // and no shortcut is written.
  if (const char* configured = std::getenv("TIRNA_SHORTCUT_DIRS")) return split_folder_list(configured);
  std::vector<fs::path> folders;
  // The menu's folder is often missing on a fresh account; the desktop is only used when present.
  if (auto applications = applications_folder()) {
    std::error_code error;
    // The error is not looked at here: create_shortcuts skips a folder that does not exist.
    fs::create_directories(*applications, error);
    folders.push_back(*applications);
  }
  if (auto desktop = desktop_folder()) folders.push_back(*desktop);
  return folders;
}

void create_shortcuts(const fs::path& program, std::ostream& diagnostics) {
  for (const auto& folder : shortcut_folders()) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) continue;
    if (auto created = create_shortcut(folder, program); !created) {
      diagnostics << "[install] не смог создать ярлыки: " << created.error().text() << '\n';
      // The first failure ends the loop, so the stream gets one message and not one for each
      // folder.
      return;
    }
  }
}

}  // namespace

common::Result<void> replace_exe(const fs::path& source, const fs::path& destination) {
  std::error_code first_error;
  std::error_code second_error;
  const auto from = fs::canonical(source, first_error);
  const auto to = fs::canonical(destination, second_error);
  // Both paths are resolved through their links, so a program started from its installed place is
  // not copied onto itself. On a first install the destination does not exist, canonical fails for
  // it, and the copy goes ahead.
  if (!first_error && !second_error && from == to) return {};
  auto copied = detail::copy_file_replacing(source, destination, 0755);
  if (!copied) return common::fail(common::Error(destination.string() + ": " + copied.error().text()));
  return {};
}

common::Result<void> install_and_launch(const fs::path& program) {
  const fs::path folder = program.parent_path();
  // A bare file name has no parent folder, and the new process could not be told where the old
  // profiles are.
  if (folder.empty()) return common::fail(common::message_error("gui-install-install-and-launch-1"));
  const fs::path target_folder = install_dir();
  std::error_code error;
  fs::create_directories(target_folder, error);
  if (error) return common::fail(common::Error(target_folder.string() + ": " + error.message()));
  const fs::path installed = target_folder / kProgramName;
  if (auto replaced = replace_exe(program, installed); !replaced) return replaced;
  // The new process gets this one's id to wait for, so the caller is expected to exit soon after a
  // success.
  auto started = detail::start_program(
      installed.string(),
      {"--wait-pid", std::to_string(::getpid()), "--import-from", folder.string(), "--shortcuts"},
      {.working_folder = target_folder});
  if (!started) return common::fail(started.error());
  return {};
}

void handle_install_args(std::span<const std::string> args, const fs::path& program, std::ostream& diagnostics) {
  if (const auto pid_text = option_value(args, "--wait-pid")) {
    // The wait comes before the merge, to let the old process finish with its profiles first. Text
    // that is no process id skips the wait but not the later steps.
    if (const auto pid = parse_process_id(*pid_text)) wait_for_process(*pid);
  }
  if (const auto old_folder = option_value(args, "--import-from"); old_folder && program.has_parent_path()) {
    const fs::path old_profiles = fs::path(*old_folder) / kProfilesFolderName;
    std::error_code error;
    // An old folder without profiles is an ordinary case and gives no message.
    if (fs::is_directory(old_profiles, error)) {
      if (auto merged = copy_merge(old_profiles, program.parent_path() / kProfilesFolderName); !merged) {
        diagnostics << "[install] не смог перенести профили: " << merged.error().text() << '\n';
      }
    }
  }
  // The shortcuts do not depend on the merge: they are written even when it failed.
  if (std::ranges::find(args, "--shortcuts") != args.end()) create_shortcuts(program, diagnostics);
}

}  // namespace tirna::platform::desktop
