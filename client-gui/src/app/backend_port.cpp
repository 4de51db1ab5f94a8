/*
 * Adapts the backend thread's handle to the BackendPort interface: the adapter owns the handle and
 * forwards each call to it unchanged, adding no queue or state of its own.
 */
#include "app/backend_port.hpp"

namespace tirna::gui {

namespace {

class HandlePort final : public BackendPort {
 public:
  explicit HandlePort(backend::BackendHandle handle) : handle_(std::move(handle)) {}
  void send(backend::BackendCommand command) override { handle_.send(std::move(command)); }
  std::optional<backend::BackendEvent> poll() override { return handle_.poll(); }
  std::shared_ptr<backend::FilesRegistry> files() const override { return handle_.files(); }

 private:
  backend::BackendHandle handle_;
};

}  // namespace

std::unique_ptr<BackendPort> backend_port(backend::BackendHandle handle) {
  return std::make_unique<HandlePort>(std::move(handle));
}

}  // namespace tirna::gui
