#pragma once
// The blocking file operations of the transfers, each a plain call for the file-work pool. Every
// failure is the system's own text ("failed to fill whole buffer" for a file that ends early).

#include <cstdint>
#include <filesystem>
#include <span>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::core::file_io {

// An open file descriptor, closed when dropped.
class File {
 public:
  explicit File(int fd) noexcept : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  ~File();

  int fd() const noexcept { return fd_; }
  // Closes now, reporting a failure of the final write-back.
  common::Result<void> close();

 private:
  int release() noexcept;
  int fd_;
};

// The length of the file at `path`.
common::Result<std::uint64_t> file_size(const std::filesystem::path& path);
// Whether `path` names a regular file of exactly `size` bytes.
bool is_file_of_size(const std::filesystem::path& path, std::uint64_t size) noexcept;

common::Result<File> open_for_reading(const std::filesystem::path& path);
// Exactly `into.size()` bytes from `offset`.
common::Result<void> read_exact_at(const File& file, std::uint64_t offset, std::span<std::uint8_t> into);

// Opens for writing, creating the file (readable by its owner only) when missing, never truncating.
common::Result<File> open_for_writing(const std::filesystem::path& path);
// Creates a new file for writing (readable by its owner only); an existing file or link at `path`
// is refused.
common::Result<File> create_for_writing(const std::filesystem::path& path);
common::Result<std::uint64_t> length_of(const File& file);
common::Result<void> set_length(const File& file, std::uint64_t length);
common::Result<void> write_all_at(const File& file, std::uint64_t offset, common::ByteView bytes);

// The modes of the files folder and of everything in it: the owner's alone.
inline constexpr std::filesystem::perms kOwnerFolderMode = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms kOwnerFileMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Creates the folder and its missing parents, and makes the folder itself (also one that was
// there before) readable, writable and searchable by its owner only.
common::Result<void> create_owner_folder(const std::filesystem::path& folder);
// Moves `from` to `to`, replacing a file already there.
common::Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes the file; a failure (a missing file included) is ignored.
void remove_quietly(const std::filesystem::path& path) noexcept;

}  // namespace tirna::core::file_io
