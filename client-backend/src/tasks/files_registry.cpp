/*
 * Holds the table of file transfers that the window draws: the files folder, a state per
 * downloaded blob and the list of running sends, all behind one mutex. Readers hand out copies, so
 * no caller keeps a reference into the table. A change is made in an inner scope that ends before
 * request_redraw, so the repaint is asked for with the mutex released. A download is claimed with
 * begin_download, then updated or dropped by blob id; a send is added, updated and removed by its
 * own id.
 */
#include "tirna/backend/files_registry.hpp"

#include <algorithm>
#include <utility>

#include "tirna/backend/backend.hpp"
#include "tirna/core/files/local_copy.hpp"

namespace tirna::backend {

FilesRegistry::FilesRegistry(std::shared_ptr<GuiContext> redraw) : redraw_(std::move(redraw)) {}

void FilesRegistry::set_dir(std::filesystem::path dir) {
  {
    std::lock_guard held(mutex_);
    dir_ = std::move(dir);
    // These states belong to files under the former folder; running sends stay listed.
    downloads_.clear();
  }
  request_redraw();
}

std::optional<std::filesystem::path> FilesRegistry::dir() const {
  std::lock_guard held(mutex_);
  return dir_;
}

std::optional<std::filesystem::path> FilesRegistry::downloaded_file_path(const core::FileRef& file) const {
  const auto folder = dir();
  if (!folder) return std::nullopt;
  // Named by the blob id and a tag of the key, never by the reference's name.
  return core::existing_local_copy(*folder, file);
}

std::optional<DownloadState> FilesRegistry::progress(const common::Uuid& blob_id) const {
  std::lock_guard held(mutex_);
  const auto found = downloads_.find(blob_id);
  if (found == downloads_.end()) return std::nullopt;
  return found->second;
}

std::vector<OutgoingSend> FilesRegistry::outgoing_sends(const common::Uuid& conversation_id) const {
  std::lock_guard held(mutex_);
  std::vector<OutgoingSend> found;
  for (const auto& send : sends_) {
    if (send.conversation_id == conversation_id) found.push_back(send);
  }
  return found;
}

bool FilesRegistry::begin_download(const common::Uuid& blob_id, std::uint64_t total) {
  {
    std::lock_guard held(mutex_);
    const auto found = downloads_.find(blob_id);
    // A blob in any state but failed keeps its entry and the caller gets false; a failed one
    // starts again from 0. The check and the insert share one lock, so of two callers asking at
    // once just one gets true.
    if (found != downloads_.end() && !std::holds_alternative<DownloadFailed>(found->second)) return false;
    downloads_.insert_or_assign(blob_id, Downloading{.received = 0, .total = total});
  }
  request_redraw();
  return true;
}

void FilesRegistry::set_download(const common::Uuid& blob_id, DownloadState state) {
  {
    std::lock_guard held(mutex_);
    downloads_.insert_or_assign(blob_id, std::move(state));
  }
  request_redraw();
}

void FilesRegistry::end_download(const common::Uuid& blob_id) {
  {
    std::lock_guard held(mutex_);
    downloads_.erase(blob_id);
  }
  request_redraw();
}

void FilesRegistry::add_send(OutgoingSend send) {
  {
    std::lock_guard held(mutex_);
    sends_.push_back(std::move(send));
  }
  request_redraw();
}

void FilesRegistry::set_send_progress(const common::Uuid& send_id, std::uint64_t sent, std::uint64_t total) {
  {
    std::lock_guard held(mutex_);
    const auto found =
        std::find_if(sends_.begin(), sends_.end(), [&](const OutgoingSend& send) { return send.send_id == send_id; });
    if (found == sends_.end()) return;
    found->sent = sent;
    // A total of 0 keeps the known one: with a total of 500, a call with 200 and 0 leaves 200 of
    // 500.
    if (total != 0) found->total = total;
  }
  request_redraw();
}

void FilesRegistry::remove_send(const common::Uuid& send_id) {
  {
    std::lock_guard held(mutex_);
    std::erase_if(sends_, [&](const OutgoingSend& send) { return send.send_id == send_id; });
  }
  request_redraw();
}

void FilesRegistry::request_redraw() {
  ++changes_;
  if (redraw_) redraw_->request_redraw();
}

}  // namespace tirna::backend
