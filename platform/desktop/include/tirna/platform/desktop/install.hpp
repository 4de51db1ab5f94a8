#pragma once
// Installing the program per user: it copies its own file into the install folder and starts the
// copy, which waits for the old process to end, takes over the profiles that are not yet beside
// it and creates the shortcuts. Nothing needs administrator rights.
//
// Diagnostics go to the stream the caller gives, as lines beginning "[install]".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"

namespace tirna::platform::desktop {

// The program's file name, installed and in the update archive.
inline constexpr std::string_view kProgramName = "tirna";
// The folder of profiles beside the program file.
inline constexpr std::string_view kProfilesFolderName = "tirna-profiles";

// $TIRNA_INSTALL_DIR as it is when set; else the data home's "tirna" ("./tirna" without a home).
std::filesystem::path install_dir();

// The running program's file (/proc/self/exe).
common::Result<std::filesystem::path> current_exe();

// Whether `program` lies in install_dir(), both made canonical; false when either cannot be.
bool is_installed(const std::filesystem::path& program);

// Copies the folder `source` into `destination` (created when missing): each entry whose name
// is not yet there, folders (not links to folders) whole and recursively, files copied. Nothing
// that exists in `destination` is touched, and `source` stays as it was. The first error ends it.
common::Result<void> copy_merge(const std::filesystem::path& source, const std::filesystem::path& destination);

// The first regular file named "tirna" (letters A to Z in any case) in `folder`, its sub-folders
// searched first in listing order; entries that cannot be read and links are skipped, so what is
// found lies in `folder`.
std::optional<std::filesystem::path> find_in_dir(const std::filesystem::path& folder);

// Puts a copy of `source` in place of `destination` (executable): the copy is made beside
// `destination` and renamed over it, so a failed copy leaves the old program as it was. Does
// nothing when both name the same file.
common::Result<void> replace_exe(const std::filesystem::path& source, const std::filesystem::path& destination);

// A process id as an unsigned 32-bit decimal number: an optional leading "+", then digits only.
std::optional<std::uint32_t> parse_process_id(std::string_view text);

// Waits until the process `pid` has ended, at most `limit`. True when it ended (or never existed).
bool wait_for_process(std::uint32_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Copies `program` into install_dir() and starts the copy there with "--wait-pid" and this
// process's id, "--import-from" and the old folder, and "--shortcuts"; does not wait for it.
common::Result<void> install_and_launch(const std::filesystem::path& program);

// What every start does with the hand-off options, in this order: "--wait-pid <id>" waits for
// that process (at most 20 s); "--import-from <folder>" merges that folder's profiles into the
// ones beside `program`; "--shortcuts" puts the program's desktop entry into each folder of
// $TIRNA_SHORTCUT_DIRS (separated by ":"), or else into the applications folder and onto the
// desktop, skipping folders that do not exist. Failures are written to `diagnostics`.
void handle_install_args(std::span<const std::string> args, const std::filesystem::path& program,
                         std::ostream& diagnostics);

}  // namespace tirna::platform::desktop
