#pragma once
// Where a file of a message lives on this device: in the session's files folder, named by its
// blob id and a tag of its key. A forged reference that reuses a known blob id with another key
// thus names another file and gets nothing of the earlier one; a reference's own "name" never
// reaches a path.

#include <filesystem>
#include <optional>
#include <string>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

class Session;

// "{blob id}-{32 hex digits}": the blob id hyphenated in lower case and the first 16 bytes of
// SHA-256 over a fixed label and the key. None when the key is not base64 of 32 bytes.
std::optional<std::string> local_copy_name(const FileRef& file);
// The same name with ".part": the plaintext fetched so far.
std::string partial_copy_name(const std::string& copy_name);

// The path of the copy in `files_dir` when it is a regular file of exactly the reference's size;
// none otherwise. A blocking call.
std::optional<std::filesystem::path> existing_local_copy(const std::filesystem::path& files_dir,
                                                         const FileRef& file);
// The same in the session's files folder: the downloaded copy of `file`. A blocking call.
std::optional<std::filesystem::path> local_file_path(const Session& session, const FileRef& file);

// Creates the files folder with its missing parents, the folder itself owner-only (0700, also
// when it was there before). A blocking call.
common::Result<void> create_files_folder(const std::filesystem::path& files_dir);
// Writes `bytes` to a new file at `path`, owner-only (0600); a file already there is refused,
// never followed or overwritten. A blocking call.
common::Result<void> write_new_owner_file(const std::filesystem::path& path, common::ByteView bytes);

// Removes the copy and the partial file of `file`; every failure, a missing file included, is
// ignored. The file work runs on the runtime's blocking pool.
platform::async::Task<void> remove_local_copies(Session& session, FileRef file);

}  // namespace tirna::core
