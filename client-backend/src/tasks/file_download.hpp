#pragma once
// Downloading the file of a message into the session's files folder, at most two at a time, with
// its progress, its end and its failure kept in the files registry for the window.

#include <memory>
#include <vector>

#include "loop/backend_state.hpp"
#include "tirna/backend/events.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// Spawns the download of `file` unless its local copy is there already, it is being downloaded,
// or the node is known not to have it any more; returns without waiting for it.
platform::async::Task<void> start_download(Backend& backend, std::shared_ptr<core::Session> session, core::FileRef file);

// start_download for the file each entry carries, itself or inside a forwarded message; an own
// entry is read without its marker. Files of every type alike.
platform::async::Task<void> start_attached_downloads(Backend& backend, const std::shared_ptr<core::Session>& session,
                                                     const std::vector<DisplayEntry>& entries);

}  // namespace tirna::backend
