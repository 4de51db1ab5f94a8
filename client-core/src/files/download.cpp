/*
 * Fetches a sealed file from the node range by range and leaves its opened copy in the session's
 * files folder. fetch_file checks the reference, returns a local copy if there is one and marks
 * the blob as in flight; Download then does the transfer. Opened bytes go to a partial file, which
 * gets its final name only after the opener has accepted the end. A transfer that stops early can
 * therefore resume from the partial file.
 */
#include "tirna/core/files/download.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "file_io.hpp"
#include "in_flight_hold.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/sealed_size.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/files/transfers.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/blobs.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/crypto/blob.hpp"
#include "tirna/platform/async/offload.hpp"
#include "tirna/platform/http/failure.hpp"

namespace tirna::core {

using platform::async::Task;
namespace blob = crypto::blob;
using Path = std::filesystem::path;

namespace {

common::Error corrupt() { return BlobError::corrupt().to_error(); }

// The node sent another number of bytes than the range holds; asking again would not help.
common::Error wrong_range_length() { return common::message_error("core-fetch-file-inner-1"); }

// The partial file, cut back to its last whole chunk, and where writing goes on.
struct Resumed {
  file_io::File file;
  std::uint64_t next_chunk;
};

// Holds the session, the file reference and the progress by reference, so they must outlive run().
// fetch_file awaits run() with the object in its own frame.
class Download {
 public:
  Download(Session& session, const FileRef& file, common::SecretBytes key, std::uint64_t sealed_size,
           std::string copy_name, TransferProgress& transfer, BlobWait wait)
      : session_(session),
        file_(file),
        key_(std::move(key)),
        sealed_size_(sealed_size),
        chunks_(blob::chunk_count(file.size)),
        final_(session.files_dir() / copy_name),
        partial_(session.files_dir() / partial_copy_name(copy_name)),
        transfer_(transfer),
        retry_(std::move(wait)) {}

  Task<common::Result<Path>> run() {
    transfer_set_total(transfer_, file_.size);
    TIRNA_CO_TRY(auto resumed, co_await on_pool([&] { return resume(); }));
    std::uint64_t next = resumed.next_chunk;
    // The opener has to start at the chunk where the partial file ends, or it would take the first
    // fetched chunk for another one.
    auto opener = crypto::BlobOpener::create(key_, sealed_size_, next);
    if (!opener) co_return common::fail(corrupt());
    // Positions in the partial file count opened bytes, whereas the ranges requested below count
    // sealed ones; the chunk index next converts between the two.
    std::uint64_t written = next * blob::kChunkSize;
    transfer_set_done(transfer_, written);

    for (;;) {
      // Looked at once per round, so cancelling takes effect between ranges. The partial file
      // stays for a later resume.
      if (transfer_is_cancelled(transfer_)) co_return common::fail(BlobError::cancelled().to_error());
      const std::uint64_t first = next * blob::kSealedChunkSize;
      // last is inclusive and stops at the blob's end. If a range spanned 100 bytes of a 250-byte
      // blob, the third would ask for 200 to 249.
      const std::uint64_t last = first + std::min(kChunksPerRange * blob::kSealedChunkSize, sealed_size_ - first) - 1;
      auto range = co_await authed_request(session_, [&](const NodeApi& api, std::string_view token) {
        return get_blob_range(api, token, file_.blob_id, first, last);
      });
      if (!range) {
        // The blob no longer exists on the node, so the partial file can never be completed and is
        // removed.
        if (is_http_status(range.error(), 404)) co_return co_await discard(BlobError::gone().to_error());
        if (platform::http::failure_kind(range.error()) == platform::http::FailureKind::body_limit) {
          co_return common::fail(wrong_range_length());
        }
        // next has not moved, so a retry asks for the same range. When the retries are over the
        // error is returned and the partial file is kept.
        if (!co_await retry_.again_after(range.error())) co_return std::unexpected(std::move(range).error());
        continue;
      }
      if (range->size() != last - first + 1) co_return common::fail(wrong_range_length());
      retry_.succeeded();
      auto plain = opener->push(*range);
      // The bytes failed to open, so what was written earlier is dropped as well and a later
      // attempt starts from nothing.
      if (!plain) co_return co_await discard(corrupt());
      TIRNA_CO_CHECK(co_await on_pool([&] { return file_io::write_all_at(resumed.file, written, *plain); }));
      // Counts exactly what was written, because the plaintext that finish() returns after the
      // loop goes to this offset.
      written += plain->size();
      next += plain->size() / blob::kChunkSize;
      transfer_set_done(transfer_, next * blob::kChunkSize);
      if (last + 1 == sealed_size_) break;
    }

    auto final_plain = std::move(*opener).finish();
    if (!final_plain) co_return co_await discard(corrupt());
    // The order matters: closing can still report a write error, so it precedes the rename, and a
    // file appears under its final name only when both have succeeded.
    TIRNA_CO_CHECK(co_await on_pool([&]() -> common::Result<void> {
      TIRNA_CHECK(file_io::write_all_at(resumed.file, written, *final_plain));
      TIRNA_CHECK(resumed.file.close());
      return file_io::rename_replacing(partial_, final_);
    }));
    transfer_set_done(transfer_, file_.size);
    // Comes after the rename, so the node is not told of a file that could still fail to be
    // stored.
    co_await mark_received();
    co_return final_;
  }

 private:
  // Runs blocking disk work off the coroutine's thread. The lambdas capture locals by reference,
  // so each call must be awaited on the spot, as is done throughout.
  template <class F>
  auto on_pool(F fn) -> Task<std::invoke_result_t<F&>> {
    return platform::async::offload_blocking(std::move(fn));
  }

  // Only whole mebibytes of the partial file are trusted, and never the last chunk: that one is
  // always fetched again, so the opener checks the blob's end.
  common::Result<Resumed> resume() {
    TIRNA_CHECK(file_io::create_owner_folder(session_.files_dir()));
    TIRNA_TRY(auto file, file_io::open_for_writing(partial_));
    TIRNA_TRY(auto length, file_io::length_of(file));
    // With three chunks in the blob, a partial file of one and a half chunks resumes at chunk 1,
    // and one holding all three resumes at chunk 2.
    const std::uint64_t next = std::min(length / blob::kChunkSize, chunks_ - 1);
    // Cuts off a half-written chunk and anything after the resume point, so that no old bytes
    // remain behind the new ones.
    TIRNA_CHECK(file_io::set_length(file, next * blob::kChunkSize));
    return Resumed{std::move(file), next};
  }

  // Removes the partial file, whose bytes can no longer be trusted or used, and fails with `why`.
  Task<common::Result<Path>> discard(common::Error why) {
    co_await on_pool([&] { file_io::remove_quietly(partial_); });
    co_return std::unexpected(std::move(why));
  }

  // A failure is only logged: the file is already in place, and the caller gets its path
  // regardless.
  Task<void> mark_received() {
    auto marked = co_await authed_request(session_, [&](const NodeApi& api, std::string_view token) {
      return mark_blob_received(api, token, file_.blob_id, session_.device_id());
    });
    if (!marked) {
      common::write_diagnostic("[fetch_file] отметка «получено» для " + file_.blob_id.to_string() +
                               " не прошла: " + marked.error().text());
    }
  }

  Session& session_;
  const FileRef& file_;
  const common::SecretBytes key_;
  const std::uint64_t sealed_size_;
  const std::uint64_t chunks_;
  const Path final_;
  // Lies in the same folder as final_, so the rename stays within one directory.
  const Path partial_;
  TransferProgress& transfer_;
  BlobRetry retry_;
};

}  // namespace

Task<common::Result<Path>> fetch_file(Session& session, FileRef file, BlobWait wait) {
  auto key = file.key_bytes();
  const auto copy_name = local_copy_name(file);
  // A reference without a usable key or file name is reported like damaged content, before
  // anything is requested.
  if (!key || !copy_name) co_return common::fail(corrupt());
  auto existing =
      co_await platform::async::offload_blocking([&] { return existing_local_copy(session.files_dir(), file); });
  if (existing) co_return *std::move(existing);

  // Bounded before any arithmetic on it: a forged size must not wrap the ranges around.
  const auto sealed_size = common::encrypted_size(file.size);
  if (!sealed_size) co_return common::fail(corrupt());
  auto transfer = mark_in_flight(session.transfers(), file.blob_id);
  if (!transfer) co_return common::fail(common::message_error("core-fetch-file-1"));
  // Declared before download, so it is destroyed after it, whichever way the transfer ends.
  InFlightHold held{session.transfers(), file.blob_id};
  Download download(session, file, *std::move(key), *sealed_size, *copy_name, *transfer, std::move(wait));
  co_return co_await download.run();
}

}  // namespace tirna::core
