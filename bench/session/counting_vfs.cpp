/*
 * Puts a layer between SQLite and its default VFS that tallies the writes and syncs asked of the
 * files under one folder. count_writes_under registers an altered copy of the default VFS, and
 * x_open then decides once per file whether it counts and gives it kMethods. From there a call on
 * the file reaches an x_ function, which finds the real file behind ours and forwards the call;
 * x_write and x_sync add to the global totals first. Nothing resets those totals, so a caller
 * measures a stretch by subtracting two readings of disk_writes.
 */
#include "counting_vfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tirna::bench {
namespace {

std::atomic<std::uint64_t> g_writes{0};
std::atomic<std::uint64_t> g_bytes{0};
std::atomic<std::uint64_t> g_syncs{0};
std::string g_folder;
sqlite3_vfs* g_real = nullptr;
// Static storage, because SQLite keeps the pointer it gets at registration.
sqlite3_vfs g_counting{};

// Our file: its methods, whether it is counted, then the real VFS's file.
struct CountedFile {
  sqlite3_file base;
  bool counted;
  // The real VFS's part starts right after this struct, padding included, in the same allocation
  // made by SQLite.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

// The cast holds because base is the first member, so SQLite's pointer is also the address of the
// whole CountedFile.
CountedFile* counted(sqlite3_file* file) { return reinterpret_cast<CountedFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return counted(file)->real(); }

int x_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int x_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  return real(f)->pMethods->xRead(real(f), out, amount, offset);
}
int x_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  // Counted before the call is forwarded, so a write that fails is in the totals as well.
  if (counted(f)->counted) {
    g_writes.fetch_add(1);
    g_bytes.fetch_add(static_cast<std::uint64_t>(amount));
  }
  return real(f)->pMethods->xWrite(real(f), data, amount, offset);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int x_sync(sqlite3_file* f, int flags) {
  if (counted(f)->counted) g_syncs.fetch_add(1);
  return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int x_lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int x_unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int x_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int delete_flag) { return real(f)->pMethods->xShmUnmap(real(f), delete_flag); }
int x_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return real(f)->pMethods->xUnfetch(real(f), offset, page);
}

// Version 3 tells SQLite that the shared-memory and fetch entries are present. The initialisers go
// by position and must keep the struct's order.
const sqlite3_io_methods kMethods = {
    3,           x_close,        x_read,   x_write,     x_truncate,  x_sync,        x_file_size,
    x_lock,      x_unlock,       x_check_reserved,      x_file_control, x_sector_size, x_device,
    x_shm_map,   x_shm_lock,     x_shm_barrier,         x_shm_unmap, x_fetch,       x_unfetch,
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  CountedFile* ours = counted(file);
  ours->base.pMethods = nullptr;
  // SQLite passes a null name for some temporary files, which stay uncounted.
  ours->counted = name != nullptr && std::string_view(name).starts_with(g_folder);
  const int status = g_real->xOpen(g_real, name, ours->real(), flags, out_flags);
  // SQLite calls xClose whenever pMethods is set, even after a failed open, so ours is set just
  // when the real VFS has set its own.
  if (ours->real()->pMethods != nullptr) ours->base.pMethods = &kMethods;
  return status;
}

int x_delete(sqlite3_vfs*, const char* name, int sync_dir) { return g_real->xDelete(g_real, name, sync_dir); }
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int x_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_real->xFullPathname(g_real, name, size, out);
}

}  // namespace

void count_writes_under(const std::filesystem::path& folder) {
  // Must run once: afterwards the default is g_counting itself, and g_real would point back at it.
  g_real = sqlite3_vfs_find(nullptr);
  if (g_real == nullptr) throw std::runtime_error("SQLite has no default VFS");
  g_folder = folder.string();
  g_counting = *g_real;
  g_counting.zName = "tirna-bench-counting";
  // Room for both parts: if CountedFile takes 16 bytes and the real file 120, SQLite allocates
  // 136.
  g_counting.szOsFile = static_cast<int>(sizeof(CountedFile)) + g_real->szOsFile;
  g_counting.pNext = nullptr;
  g_counting.xOpen = x_open;
  g_counting.xDelete = x_delete;
  g_counting.xAccess = x_access;
  g_counting.xFullPathname = x_full_pathname;
  // The rest (randomness, sleep, time, system calls, dynamic loading) are the real VFS's own,
  // called with it as their first argument, which they ignore or only read pAppData of.
  if (sqlite3_vfs_register(&g_counting, 1) != SQLITE_OK) throw std::runtime_error("could not register the VFS");
}

DiskWrites disk_writes() { return {g_writes.load(), g_bytes.load(), g_syncs.load()}; }

}  // namespace tirna::bench
