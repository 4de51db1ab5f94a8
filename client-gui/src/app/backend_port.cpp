#include "app/backend_port.hpp"

#include "tirna/backend/files_registry.hpp"

namespace tirna::gui {

namespace {

class HandlePort final : public BackendPort {
 public:
  explicit HandlePort(backend::BackendHandle handle) : handle_(std::move(handle)) {}
  void send(backend::BackendCommand command) override { handle_.send(std::move(command)); }
  std::optional<backend::BackendEvent> poll() override { return handle_.poll(); }
  std::optional<std::filesystem::path> downloaded_file(const core::FileRef& file) const override {
    return handle_.files()->downloaded_file_path(file);
  }

 private:
  backend::BackendHandle handle_;
};

}  // namespace

std::unique_ptr<BackendPort> backend_port(backend::BackendHandle handle) {
  return std::make_unique<HandlePort>(std::move(handle));
}

}  // namespace tirna::gui
