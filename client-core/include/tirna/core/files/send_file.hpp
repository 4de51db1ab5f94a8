#pragma once
// Sending one local file to a conversation: a copy of the file is taken into the session's files
// folder first and uploaded from there, so what the sender keeps is what the recipients get; then
// the file reference goes out as a message of the conversation.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/files/retry.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

class Session;

struct FileToSend {
  std::filesystem::path path;
  std::string name;  // shown to the recipients
  std::string mime;  // empty: "application/octet-stream"
  std::optional<common::Bytes> thumb;
};

struct SentFile {
  std::int64_t message_id = 0;  // the message that carries the reference
  FileRef file;
};

// The message and the reference sent. `transfer_id` keys the send in the session's transfers while it runs
// ("core-send-file-1" when it is already in flight). Fails with the copy's, the upload's or the
// message's error; a blob uploaded before a later failure is deleted again, and so is the copy.
platform::async::Task<common::Result<SentFile>> send_file(Session& session, FileToSend file,
                                                          common::Uuid conversation_id, common::Uuid transfer_id,
                                                          BlobWait wait = real_wait());

}  // namespace tirna::core
