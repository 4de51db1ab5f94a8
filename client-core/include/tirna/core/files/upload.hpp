#pragma once
// Putting one local file on the node as a sealed blob: sealed under a fresh key in 1 MiB chunks,
// one chunk per part, each part retried with a growing wait and the upload carried on from the
// node's own count of parts; the half-sent blob is deleted when the upload fails. A part is
// sealed once and resent as sealed; the file is opened once, and a part sealed again after the
// node's count went back must not have changed.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/files/retry.hpp"
#include "tirna/core/files/transfers.hpp"
#include "tirna/core/requests/blobs.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

class Session;

struct UploadSource {
  // A copy of the user's file that nothing else writes; read, never changed; its size is taken
  // once at the start.
  std::filesystem::path path;
  std::string name;            // shown to the recipients
  std::string mime;
  std::optional<common::Bytes> thumb;
};

// The reference that lets the recipients fetch and open the blob. `transfer` gets the file's size
// as its total and the plain bytes accepted as done; its cancel flag is looked at before every
// part. Fails with the blob errors TooLarge, Quota and Cancelled, a refusal, a transport or file
// error; a blob created on the node is deleted on every failure after its creation.
platform::async::Task<common::Result<FileRef>> upload_blob(Session& session, BlobTarget target, UploadSource source,
                                                           std::shared_ptr<TransferProgress> transfer,
                                                           BlobWait wait = real_wait());

}  // namespace tirna::core
