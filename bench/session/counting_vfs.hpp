#pragma once
// What SQLite writes to the files under one folder: a VFS over the default one, installed as the
// default, that counts the bytes written and the syncs asked of those files (the database and its
// journals). Files elsewhere (another program's database in the same process) are not counted.

#include <cstdint>
#include <filesystem>

namespace tirna::bench {

struct DiskWrites {
  std::uint64_t writes = 0;
  std::uint64_t bytes = 0;
  std::uint64_t syncs = 0;
};

// Installs the counting VFS as SQLite's default; call before any connection is opened.
void count_writes_under(const std::filesystem::path& folder);
// What the files under the folder were given since the VFS was installed.
DiskWrites disk_writes();

}  // namespace tirna::bench
