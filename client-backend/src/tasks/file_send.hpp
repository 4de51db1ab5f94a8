#pragma once
// Sending one file to a conversation as a task of its own: a row in the files registry from the
// start to the end of the send, its progress four times a second, and the sent message (or the
// failure) reported like a sent message. A send the user cancelled ends without a word.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "loop/backend_state.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// A file the user chose, sent from where it lies, or content prepared in memory (a photo, a voice
// note), written to a temporary file in the files folder while it is sent.
using FileSource = std::variant<std::filesystem::path, common::Bytes>;

struct OutgoingFile {
  common::Uuid conversation;
  FileSource source;
  std::string name;
  std::string mime;
  std::optional<common::Bytes> thumb;
};

// Adds the row and spawns the send; returns without waiting for it.
platform::async::Task<void> spawn_file_send(Backend& backend, std::shared_ptr<core::Session> session, OutgoingFile file);

}  // namespace tirna::backend
