/*
 * Starts downloads as separate tasks and keeps their state in the files registry. A start checks
 * the disk, then claims the blob in the registry, and only then spawns the task. The task waits
 * for a shared permit, fetches the file while copying its transfer counts to the registry, and
 * finally clears the entry or records the failure. Its registry writes pass through the session
 * gate, tied to the generation noted at the start.
 */
#include "tasks/file_download.hpp"

#include <utility>

#include "tasks/classify.hpp"
#include "tasks/download_permits.hpp"
#include "tasks/with_progress.hpp"
#include "tirna/core/files/blob_error.hpp"
#include "tirna/core/files/download.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/core/files/transfers.hpp"
#include "tirna/platform/async/offload.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;

// What the task changes in the registry, and only while its session is the signed-in one: after
// a new sign-in the registry belongs to the next session's files.
struct DownloadReport {
  std::shared_ptr<FilesRegistry> files;
  std::shared_ptr<const SessionGate> gate;
  std::uint64_t generation = 0;

  template <class Change>
  void write(Change&& change) const {
    // Skipped once the generation is out of date, so a late download cannot write into the next
    // session's registry.
    gate->while_current(generation, [&] { change(*files); });
  }
};

// Owns what it uses: it runs as a task of its own beside the one that reports its progress.
Task<common::Result<std::filesystem::path>> fetch(std::shared_ptr<core::Session> session, core::FileRef file) {
  co_return co_await core::fetch_file(*session, std::move(file));
}

// A blob that is gone gets a state of its own; any other error is kept as text.
DownloadState outcome_of(const common::Error& error) {
  const core::BlobError* blob = core::blob_error_of(error);
  if (blob != nullptr && blob->kind() == core::BlobError::Kind::gone) return DownloadGone{};
  return DownloadFailed{.text = error.text()};
}

// The permit is a local of the coroutine, so it is held through the last registry write and given
// back on success and failure alike. With two downloads running, a third waits here.
Task<void> file_download_task(DownloadReport report, std::shared_ptr<DownloadPermits> permits,
                              std::shared_ptr<core::Session> session, core::FileRef file) {
  // Waiting downloads keep their Downloading{0, size}.
  const DownloadPermits::Permit permit = co_await permits->take();
  // Copied first, because the file reference moves into the fetch while the reports still need the
  // id.
  const common::Uuid blob_id = file.blob_id;
  auto fetching = fetch(session, std::move(file));
  auto fetched = co_await with_progress(std::move(fetching), [&] {
    if (auto counts = core::transfer_progress(*session, blob_id)) {
      report.write([&](FilesRegistry& files) {
        files.set_download(blob_id, Downloading{.received = counts->done, .total = counts->total});
      });
    }
  });
  if (fetched) {
    report.write([&](FilesRegistry& files) { files.end_download(blob_id); });
  } else {
    DownloadState failed = outcome_of(fetched.error());
    report.write([&](FilesRegistry& files) { files.set_download(blob_id, std::move(failed)); });
  }
}

}  // namespace

Task<void> start_download(Backend& backend, std::shared_ptr<core::Session> session, core::FileRef file) {
  // The check touches the disk, so it runs on the blocking pool and not on the loop.
  const bool present = co_await platform::async::offload(
      *backend.blocking, [&] { return core::local_file_path(*session, file).has_value(); });
  if (present) co_return;
  // Claims the blob before spawning; a refusal ends the start here, so no second task is made.
  if (!backend.files->begin_download(file.blob_id, file.size)) co_return;
  // Taken now and not inside the task, which may wait long enough for a permit that another
  // session has begun.
  const std::uint64_t generation = backend.signed_in ? backend.signed_in->generation : backend.gate->current();
  DownloadReport report{.files = backend.files, .gate = backend.gate, .generation = generation};
  platform::async::spawn(backend.executor, file_download_task(std::move(report), backend.download_permits,
                                                              std::move(session), std::move(file)));
}

Task<void> start_attached_downloads(Backend& backend, const std::shared_ptr<core::Session>& session,
                                   const std::vector<DisplayEntry>& entries) {
  // Awaits each start in turn, not the downloads themselves.
  for (const auto& entry : entries) {
    if (auto file = core::attached_file_ref(without_own_marker(entry.text))) {
      co_await start_download(backend, session, std::move(*file));
    }
  }
}

}  // namespace tirna::backend
