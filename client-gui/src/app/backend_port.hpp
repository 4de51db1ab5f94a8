#pragma once
// The window's two ends of the bridge: commands out, events in, neither ever waiting. The program
// uses the backend thread's handle; tests put a scripted backend in its place.

#include <filesystem>
#include <memory>
#include <optional>

#include "tirna/backend/backend.hpp"
#include "tirna/core/wire/file_ref.hpp"

namespace tirna::gui {

class BackendPort {
 public:
  virtual ~BackendPort() = default;
  // Dropped without a word once the backend has ended.
  virtual void send(backend::BackendCommand command) = 0;
  virtual std::optional<backend::BackendEvent> poll() = 0;
  // The local copy of a received file, once it is downloaded.
  virtual std::optional<std::filesystem::path> downloaded_file(const core::FileRef& file) const = 0;
};

std::unique_ptr<BackendPort> backend_port(backend::BackendHandle handle);

}  // namespace tirna::gui
