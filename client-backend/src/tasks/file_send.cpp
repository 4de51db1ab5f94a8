/*
 * Sends a file as a task of its own and reports the result through the sent callback. One random
 * send id ties the parts together: it keys the registry entry and the transfer progress, and names
 * the temporary file that in-memory content is written to. The entry is added before the task is
 * spawned and removed when the sending ends, whatever the outcome.
 */
#include "tasks/file_send.hpp"

#include <system_error>
#include <utility>

#include "tasks/sent_callback.hpp"
#include "tasks/with_progress.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/files/send_file.hpp"
#include "tirna/core/files/transfers.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/async/offload.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;
using Path = std::filesystem::path;

// The starting total for the progress display. An unreadable path gives 0 instead of an error
// here; later updates take the total from the transfer counts.
std::uint64_t expected_size(const FileSource& source) {
  if (const auto* bytes = std::get_if<common::Bytes>(&source)) return bytes->size();
  std::error_code error;
  const auto size = std::filesystem::file_size(std::get<Path>(source), error);
  return error ? 0 : size;
}

Task<Result<core::SentFile>> send_from(core::Session& session, const Path& path, const OutgoingFile& file,
                                       const common::Uuid& send_id) {
  core::FileToSend sending{.path = path, .name = file.name, .mime = file.mime, .thumb = file.thumb};
  co_return co_await core::send_file(session, std::move(sending), file.conversation, send_id);
}

// In-memory content goes through a temporary file named by the send, removed whatever happens.
// Owns what it uses: it runs as a task of its own beside the one that reports its progress.
Task<Result<core::SentFile>> send_source(std::shared_ptr<core::Session> holder, OutgoingFile file, common::Uuid send_id) {
  core::Session& session = *holder;
  const auto* bytes = std::get_if<common::Bytes>(&file.source);
  // A source that is already a path is sent from where it lies, with no copy made and nothing to
  // remove.
  if (bytes == nullptr) co_return co_await send_from(session, std::get<Path>(file.source), file, send_id);
  // Named by the send id, so two sends of the same content do not share a file.
  const Path temporary = session.files_dir() / (send_id.to_string() + ".out");
  TIRNA_CO_CHECK(co_await platform::async::offload_blocking([&]() -> Result<void> {
    TIRNA_CHECK(core::create_files_folder(session.files_dir()));
    return core::write_new_owner_file(temporary, *bytes);
  }));
  auto sent = co_await send_from(session, temporary, file, send_id);
  // Runs before the result is returned, so a failed send is cleaned up as well. A removal that
  // fails is ignored and leaves the result unchanged.
  co_await platform::async::offload_blocking([&] {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  });
  co_return sent;
}

bool was_cancelled(const common::Error& error) {
  const core::BlobError* blob = core::blob_error_of(error);
  return blob != nullptr && blob->kind() == core::BlobError::Kind::cancelled;
}

Task<void> file_send_task(std::shared_ptr<FilesRegistry> files, std::shared_ptr<core::Session> session,
                          OutgoingFile file, common::Uuid send_id, SendContext context) {
  auto sending = send_source(session, std::move(file), send_id);
  auto sent = co_await with_progress(std::move(sending), [&] {
    if (auto counts = core::transfer_progress(*session, send_id)) files->set_send_progress(send_id, counts->done, counts->total);
  });
  // The entry goes first, so the send is no longer listed when the callback runs.
  files->remove_send(send_id);
  if (!sent) {
    // A cancelled send ends quietly: its entry is gone and no error is reported.
    if (was_cancelled(sent.error())) co_return;
    sent_callback(context, std::unexpected(std::move(sent).error()));
    co_return;
  }
  sent_callback(context, SentMessage{.message_id = sent->message_id, .payload = core::encode_file_ref(sent->file)});
}

}  // namespace

Task<void> spawn_file_send(Backend& backend, std::shared_ptr<core::Session> session, OutgoingFile file) {
  const common::Uuid send_id = common::Uuid::random_v4();
  // Asking for a file's size touches the disk, so it is offloaded; in-memory content simply gives
  // its length.
  const std::uint64_t total =
      co_await platform::async::offload(*backend.blocking, [&] { return expected_size(file.source); });
  backend.files->add_send(
      OutgoingSend{.name = file.name, .send_id = send_id, .conversation_id = file.conversation, .sent = 0, .total = total});
  // Built before the spawn, which moves both the session and the file away.
  SendContext context{.events = backend.session_events(), .conversation_id = file.conversation,
                      .own_user_id = session->user_id()};
  platform::async::spawn(backend.executor,
                         file_send_task(backend.files, std::move(session), std::move(file), send_id, std::move(context)));
}

}  // namespace tirna::backend
