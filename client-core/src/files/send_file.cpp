#include "tirna/core/files/send_file.hpp"

#include <system_error>

#include "file_io.hpp"
#include "in_flight_hold.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/files/delete_blob.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/files/transfers.hpp"
#include "tirna/core/files/upload.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/platform/async/offload.hpp"

namespace tirna::core {

using platform::async::Task;
using Path = std::filesystem::path;

namespace {

common::Result<void> copy_into(const Path& from, const Path& folder, const Path& to) {
  TIRNA_CHECK(file_io::create_owner_folder(folder));
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return common::fail(error.message());
  // The copy would keep the source's mode; what lies in the files folder is the owner's alone.
  std::filesystem::permissions(to, file_io::kOwnerFileMode, std::filesystem::perm_options::replace, error);
  if (error) return common::fail(error.message());
  return {};
}

// Uploads the copy taken before and moves it to the name its reference gives.
Task<common::Result<FileRef>> upload_copy(Session& session, FileToSend& file, const Path& copy,
                                          const common::Uuid& conversation_id,
                                          std::shared_ptr<TransferProgress> transfer, BlobWait wait) {
  // Named, not braced inside the co_await: g++ 12 destroys such a temporary twice.
  UploadSource source{.path = copy, .name = std::move(file.name), .mime = std::move(file.mime), .thumb = std::move(file.thumb)};
  auto sent = co_await upload_blob(session, BlobTarget::conversation(conversation_id), std::move(source),
                                   std::move(transfer), std::move(wait));
  if (!sent) co_return sent;
  const Path kept = session.files_dir() / *local_copy_name(*sent);
  auto placed = co_await platform::async::offload_blocking([&] { return file_io::rename_replacing(copy, kept); });
  if (!placed) {
    (void)co_await delete_blob(session, sent->blob_id);
    co_return std::unexpected(std::move(placed).error());
  }
  co_return sent;
}

// Takes the copy before the upload, so a file changed meanwhile cannot differ from what was
// sealed; the copy goes again when the upload fails.
Task<common::Result<FileRef>> copy_and_upload(Session& session, FileToSend& file, const common::Uuid& conversation_id,
                                              const common::Uuid& transfer_id,
                                              std::shared_ptr<TransferProgress> transfer, BlobWait wait) {
  const Path copy = session.files_dir() / (transfer_id.to_string() + ".sending");
  TIRNA_CO_CHECK(
      co_await platform::async::offload_blocking([&] { return copy_into(file.path, session.files_dir(), copy); }));
  auto sent = co_await upload_copy(session, file, copy, conversation_id, std::move(transfer), std::move(wait));
  if (!sent) co_await platform::async::offload_blocking([&] { file_io::remove_quietly(copy); });
  co_return sent;
}

// Posts the reference; when that fails no message names the blob or the copy, so neither may linger.
Task<common::Result<SentFile>> post_reference(Session& session, const common::Uuid& conversation_id, FileRef sent) {
  const std::string payload = encode_file_ref(sent);
  auto posted = co_await send_message(session, conversation_id, payload);
  if (posted) co_return SentFile{.message_id = *posted, .file = std::move(sent)};
  (void)co_await delete_blob(session, sent.blob_id);
  co_await remove_local_copies(session, sent);
  co_return std::unexpected(std::move(posted).error());
}

}  // namespace

Task<common::Result<SentFile>> send_file(Session& session, FileToSend file, common::Uuid conversation_id,
                                         common::Uuid transfer_id, BlobWait wait) {
  auto transfer = mark_in_flight(session.transfers(), transfer_id);
  if (!transfer) co_return common::fail(common::message_error("core-send-file-1"));
  InFlightHold held{session.transfers(), transfer_id};
  auto sent = co_await copy_and_upload(session, file, conversation_id, transfer_id, std::move(transfer), std::move(wait));
  if (!sent) co_return std::unexpected(std::move(sent).error());
  co_return co_await post_reference(session, conversation_id, *std::move(sent));
}

}  // namespace tirna::core
