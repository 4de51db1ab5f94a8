#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <vector>

#include "tirna/common/message_error.hpp"
#include "tirna/platform/desktop/update.hpp"

namespace tirna::platform::desktop {
namespace fs = std::filesystem;
namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A relative name whose parts never climb above the folder the entry is unpacked into.
bool stays_inside(std::string_view name, int depth = 0) {
  if (name.empty() || name.front() == '/') return false;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return true;
}

// Parts of `name` before its last one: how deep below the folder its link target starts.
int folder_depth(std::string_view name) {
  int depth = 0;
  for (std::size_t start = 0;;) {
    const auto slash = name.find('/', start);
    if (slash == std::string_view::npos) return depth;
    const std::string_view part = name.substr(start, slash - start);
    if (!part.empty() && part != ".") ++depth;
    start = slash + 1;
  }
}

// Names and hard-link targets stay below the folder; a symbolic link's target may climb as far as
// the link's own folder allows.
bool entry_is_safe(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr || !stays_inside(name)) return false;
  if (const char* hard = archive_entry_hardlink(entry)) return stays_inside(hard);
  const auto type = archive_entry_filetype(entry);
  if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    return target != nullptr && stays_inside(target, folder_depth(name));
  }
  return type == AE_IFREG || type == AE_IFDIR;
}

common::Error archive_failure(archive* a) {
  const char* text = archive_error_string(a);
  return common::message_error("gui-install-update-and-launch-8", {{"e", text != nullptr ? text : "?"}});
}

}  // namespace

common::Result<void> unpack_release(const fs::path& archive_path, const fs::path& folder) {
  Reader reader(archive_read_new(), archive_read_free);
  Writer writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) return common::fail(common::message_error("gui-install-update-and-launch-8", {{"e", "?"}}));
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // The names are checked here before the folder is put in front of them; the disk writer still
  // refuses to write through a symbolic link or to a name with "..".
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) {
    return common::fail(archive_failure(reader.get()));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) return {};
    if (read != ARCHIVE_OK) return common::fail(archive_failure(reader.get()));
    if (!entry_is_safe(entry)) {
      const char* name = archive_entry_pathname(entry);
      return common::fail(common::message_error("gui-install-update-and-launch-9", {{"path", name ? name : ""}}));
    }
    archive_entry_set_pathname(entry, (folder / archive_entry_pathname(entry)).c_str());
    if (const char* hard = archive_entry_hardlink(entry)) archive_entry_set_hardlink(entry, (folder / hard).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return common::fail(archive_failure(writer.get()));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int data = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (data == ARCHIVE_EOF) break;
      if (data != ARCHIVE_OK) return common::fail(archive_failure(reader.get()));
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
        return common::fail(archive_failure(writer.get()));
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return common::fail(archive_failure(writer.get()));
  }
}

}  // namespace tirna::platform::desktop
