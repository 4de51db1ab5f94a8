#pragma once
// The file transfers of one backend as the window draws them: the files being sent, in the order
// their sends started, and the downloads that run or did not succeed. The backend's tasks write
// it, the window reads copies of its entries every frame; every change asks the window to redraw.
// One lock guards it, held only for copies and small changes, never across a wait.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tirna/common/uuid.hpp"
#include "tirna/core/wire/file_ref.hpp"

namespace tirna::backend {

class GuiContext;

// One file being sent.
struct OutgoingSend {
  std::string name;             // as shown to the user
  common::Uuid send_id;         // the transfer's key; CancelFileSend names it
  common::Uuid conversation_id;
  std::uint64_t sent = 0;
  std::uint64_t total = 0;      // 0 while unknown
  bool operator==(const OutgoingSend&) const = default;
};

struct Downloading {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  bool operator==(const Downloading&) const = default;
};
// The node no longer holds the blob; not tried again until the next sign-in.
struct DownloadGone {
  bool operator==(const DownloadGone&) const = default;
};
// Any other failure, with the error's text; a new start replaces it ("Retry").
struct DownloadFailed {
  std::string text;
  bool operator==(const DownloadFailed&) const = default;
};
using DownloadState = std::variant<Downloading, DownloadGone, DownloadFailed>;

class FilesRegistry {
 public:
  explicit FilesRegistry(std::shared_ptr<GuiContext> redraw = nullptr);

  // The signed-in session's files folder; empties the downloads (the sends stay).
  void set_dir(std::filesystem::path dir);
  std::optional<std::filesystem::path> dir() const;

  // The local copy of `file` when the files folder is known and the copy is a regular file there.
  std::optional<std::filesystem::path> downloaded_file_path(const core::FileRef& file) const;
  std::optional<DownloadState> progress(const common::Uuid& blob_id) const;
  // The sends to `conversation_id`, in the order they started.
  std::vector<OutgoingSend> outgoing_sends(const common::Uuid& conversation_id) const;
  // Grows with every change: the window draws again only when it moved since its last frame.
  std::uint64_t changes() const noexcept { return changes_; }

  // The tasks' side. Each change asks the window to redraw after the lock is released.
  // Puts a fresh Downloading{0, total} unless the blob is already downloading or gone; false then.
  bool begin_download(const common::Uuid& blob_id, std::uint64_t total);
  void set_download(const common::Uuid& blob_id, DownloadState state);
  void end_download(const common::Uuid& blob_id);
  void add_send(OutgoingSend send);
  // A total of 0 (the transfer does not know it yet) keeps the one there.
  void set_send_progress(const common::Uuid& send_id, std::uint64_t sent, std::uint64_t total);
  void remove_send(const common::Uuid& send_id);

 private:
  void request_redraw();

  mutable std::mutex mutex_;
  std::vector<OutgoingSend> sends_;
  std::optional<std::filesystem::path> dir_;
  std::unordered_map<common::Uuid, DownloadState> downloads_;
  const std::shared_ptr<GuiContext> redraw_;
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace tirna::backend
