#pragma once
// Bringing the file of a message onto this device: the sealed blob is fetched in ranges of at
// most 8 sealed chunks, each chunk opened as soon as its bytes arrive and its plaintext appended
// to a partial file that survives interruptions; the last chunk renames it into place and the
// node is told that this device has the file. A download resumes at the last whole chunk on disk.

#include <filesystem>

#include "tirna/common/error.hpp"
#include "tirna/core/files/retry.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

class Session;

// A sealed range of at most this many chunks is asked for at a time.
inline constexpr std::uint64_t kChunksPerRange = 8;

// The path of the local copy. A copy already there (of the reference's size, under the name its
// key gives) is returned without a request. One download per blob id at a time
// ("core-fetch-file-1"); its progress and cancel flag are in the session's transfers under the
// blob id. Fails with the blob errors Gone, Cancelled and Corrupt, a refusal, a transport or
// file error, or "core-fetch-file-inner-1" for a range of the wrong length (one that runs longer
// is cut off as soon as it passes the range's length).
platform::async::Task<common::Result<std::filesystem::path>> fetch_file(Session& session, FileRef file,
                                                                        BlobWait wait = real_wait());

}  // namespace tirna::core
