#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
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
bool stays_inside(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  int depth = 0;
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

// A release needs folders and regular files only. A link, even one whose text stays inside, may
// lead elsewhere once another link is followed: none is taken.
bool is_file_or_folder(archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return false;
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFREG || type == AE_IFDIR;
}

common::Error too_large() {
  return common::message_error("gui-install-update-and-launch-13", {{"bytes", std::to_string(kMaxReleaseBytes)},
                                                                     {"entries", std::to_string(kMaxReleaseEntries)}});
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
  // refuses to write through a symbolic link (there is none) or to a name with "..".
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) {
    return common::fail(archive_failure(reader.get()));
  }
  std::uint64_t entries = 0;
  std::uint64_t unpacked = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) return {};
    if (read != ARCHIVE_OK) return common::fail(archive_failure(reader.get()));
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || !stays_inside(name)) {
      return common::fail(common::message_error("gui-install-update-and-launch-9", {{"path", name ? name : ""}}));
    }
    if (!is_file_or_folder(entry)) return common::fail(common::message_error("gui-install-update-and-launch-12", {{"path", name}}));
    if (++entries > kMaxReleaseEntries) return common::fail(too_large());
    // The entry's length: the header's, then as far as its data reaches, holes included. The disk
    // writer makes a file as long as its header says, so a hole at a sparse file's end, which no
    // data block reaches, counts too.
    std::uint64_t extent = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    unpacked += extent;
    if (unpacked > kMaxReleaseBytes) return common::fail(too_large());
    archive_entry_set_pathname(entry, (folder / name).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return common::fail(archive_failure(writer.get()));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int data = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (data == ARCHIVE_EOF) break;
      if (data != ARCHIVE_OK) return common::fail(archive_failure(reader.get()));
      const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
      if (end > extent) {
        unpacked += end - extent;
        extent = end;
      }
      if (offset < 0 || unpacked > kMaxReleaseBytes) return common::fail(too_large());
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
        return common::fail(archive_failure(writer.get()));
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return common::fail(archive_failure(writer.get()));
  }
}

}  // namespace tirna::platform::desktop
