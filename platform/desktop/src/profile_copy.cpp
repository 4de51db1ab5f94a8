/*
 * Copies a profiles tree into another without changing what is there, and searches a tree for the
 * program's file. Both functions recurse into subfolders and do not follow links they meet inside.
 * copy_merge stops at the first error and names the path, leaving what it has copied; find_in_dir
 * passes over entries it cannot examine.
 */
#include <system_error>

#include "tirna/platform/desktop/install.hpp"

namespace tirna::platform::desktop {
namespace fs = std::filesystem;
namespace {

common::Error file_error(const fs::path& path, const std::error_code& error) {
  return common::Error(path.string() + ": " + error.message());
}

// Compares without regard to ASCII case. Only the file's name is lowered, so kProgramName itself
// must be in lower case.
bool equals_program_name(const fs::path& name) {
  const std::string& text = name.native();
  if (text.size() != kProgramName.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != kProgramName[i]) return false;
  }
  return true;
}

}  // namespace

common::Result<void> copy_merge(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return common::fail(file_error(destination, error));
  fs::directory_iterator it(source, error);
  if (error) return common::fail(file_error(source, error));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return common::fail(file_error(source, error));
    const fs::path target = destination / it->path().filename();
    // Looks at the entry and not at a link's target, so links have neither of the kinds copied
    // below and are left out.
    const auto kind = it->symlink_status(error).type();
    if (error) return common::fail(file_error(it->path(), error));
    // A link at the target counts as existing even when it leads nowhere, so nothing is written
    // through it.
    const bool target_exists = fs::exists(fs::symlink_status(target, error));
    if (error && error != std::errc::no_such_file_or_directory) return common::fail(file_error(target, error));
    // A missing target may be reported as an error although it is the ordinary case, so the code
    // is cleared before the next steps.
    error.clear();
    // What is at the destination wins, folders included: a subfolder present on both sides is left
    // entirely as it is.
    if (target_exists) continue;
    if (kind == fs::file_type::directory) {
      if (auto copied = copy_merge(it->path(), target); !copied) return copied;
    } else if (kind == fs::file_type::regular) {
      fs::copy_file(it->path(), target, error);
      if (error) return common::fail(file_error(target, error));
    }
  }
  // A failed increment turns the iterator into the end one, so the loop stops without entering its
  // body and the error is caught here.
  if (error) return common::fail(file_error(source, error));
  return {};
}

std::optional<fs::path> find_in_dir(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code entry_error;
    // Links to folders are not followed: a link back to a parent would never end the search.
    const auto kind = it->symlink_status(entry_error).type();
    if (entry_error) continue;
    if (kind == fs::file_type::directory) {
      // The search goes into a folder as soon as it meets it, and the first match ends it. Folder
      // order is not fixed, so with several matches any may be returned.
      if (auto found = find_in_dir(it->path())) return found;
    } else if (kind == fs::file_type::regular && equals_program_name(it->path().filename())) {
      return it->path();
    }
  }
  return std::nullopt;
}

}  // namespace tirna::platform::desktop
