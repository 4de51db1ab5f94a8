/*
 * Reads the conversation's stored history to find the file reference behind each deleted message,
 * since the deletion list holds ids alone. A history that cannot be loaded ends the clean-up
 * quietly.
 */
#include "tasks/delete_local_file.hpp"

#include <algorithm>

#include "tirna/core/files/delete_blob.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/wire/file_ref.hpp"

namespace tirna::backend {

platform::async::Task<void> delete_local_file(core::Session& session, common::Uuid conversation,
                                              DeletedMessages deleted) {
  if (deleted.empty()) co_return;
  auto history = co_await core::load_history(session, conversation);
  if (!history) co_return;
  for (const core::DecryptedMessage& message : *history) {
    const std::pair<std::int64_t, common::Uuid> key{message.id, message.sender_user_id};
    // Both id and sender must match: (7, A) in the list leaves message 7 from B alone.
    if (std::find(deleted.begin(), deleted.end(), key) == deleted.end()) continue;
    auto file = core::attached_file_ref(message.text);
    if (!file) continue;
    if (message.sender_user_id == session.user_id()) {
      auto removed = co_await core::delete_blob(session, file->blob_id);
      // A 404 means the node has no such blob, so the local copies can go as well.
      if (!removed && !core::is_http_status(removed.error(), 404)) continue;
    }
    co_await core::remove_local_copies(session, *std::move(file));
  }
}

}  // namespace tirna::backend
