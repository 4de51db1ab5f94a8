#pragma once
// The window's two ends of the bridge: commands out, events in, neither ever waiting. The program
// uses the backend thread's handle; tests put a scripted backend in its place.

#include <memory>
#include <optional>

#include "tirna/backend/backend.hpp"

namespace tirna::gui {

class BackendPort {
 public:
  virtual ~BackendPort() = default;
  // Dropped without a word once the backend has ended.
  virtual void send(backend::BackendCommand command) = 0;
  virtual std::optional<backend::BackendEvent> poll() = 0;
  // The file transfers the backend runs, which the bubbles read; none when it runs none.
  virtual std::shared_ptr<backend::FilesRegistry> files() const { return nullptr; }
};

std::unique_ptr<BackendPort> backend_port(backend::BackendHandle handle);

}  // namespace tirna::gui
