/*
 * Runs the backend loop on a thread of its own and gives the window a handle to it. The handle and
 * the thread both hold one shared block: commands go through its inbox to the loop, and events
 * come back through its queue, which the window polls. Closing the handle closes the inbox first
 * and then joins the thread, so close() returns only after the loop has ended and the runtime has
 * stopped.
 */
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "bridge/event_queue.hpp"
#include "loop/event_sink.hpp"
#include "loop/inbox.hpp"
#include "loop/run_loop.hpp"
#include "loop/wake.hpp"
#include "tirna/backend/backend.hpp"
#include "tirna/backend/clock.hpp"
#include "tirna/backend/files_registry.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/platform/async/runtime.hpp"

namespace tirna::backend {

struct BackendHandle::Shared {
  std::shared_ptr<Wake> wake = std::make_shared<Wake>();
  // Members are initialised in the order they are declared, so the wake has to stay above the
  // inbox that is built from it.
  Inbox<BackendCommand> commands{wake};
  std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>();
  std::shared_ptr<FilesRegistry> files;  // made with the window's redraw before the thread starts
  std::mutex joining;                     // one close joins the thread, the others wait for it
  std::thread thread;
};

namespace {

void backend_thread(std::shared_ptr<BackendHandle::Shared> shared, std::shared_ptr<GuiContext> gui,
                    BackendOptions options) {
  EventSink events(shared->events, std::move(gui));
  std::unique_ptr<platform::async::Runtime> runtime;
  try {
    // Zero workers leaves the thread count to the runtime's default constructor; any other value
    // is passed on as given.
    runtime = options.workers == 0 ? std::make_unique<platform::async::Runtime>()
                                   : std::make_unique<platform::async::Runtime>(options.workers);
  } catch (const std::exception& failure) {
    common::write_diagnostic(std::string("[backend] не удалось поднять асинхронную среду: ") + failure.what());
    // Without a runtime no loop will run, so the thread closes both directions itself before it
    // returns.
    shared->commands.close();
    events.close();
    return;
  }
  // Holds this thread until the loop returns, so the executor and blocking pool lent to the loop
  // stay valid while it runs.
  runtime->block_on(run_backend_loop(LoopParts{.events = std::move(events),
                                               .commands = shared->commands,
                                               .wake = shared->wake,
                                               .clock = options.clock ? options.clock : steady_monotonic_clock(),
                                               .executor = runtime->executor(),
                                               .blocking = &runtime->blocking_pool(),
                                               .files = shared->files,
                                               .calls = options.calls}));
  runtime->stop();
}

}  // namespace

BackendHandle spawn_backend(std::shared_ptr<GuiContext> gui, BackendOptions options) {
  auto shared = std::make_shared<BackendHandle::Shared>();
  // Set before the thread is created, because the thread reads this pointer without a lock. The
  // registry gets a copy of gui, since the next line moves it away.
  shared->files = std::make_shared<FilesRegistry>(gui);
  shared->thread = std::thread(backend_thread, shared, std::move(gui), std::move(options));
  return BackendHandle(std::move(shared));
}

BackendHandle::BackendHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
BackendHandle::BackendHandle(BackendHandle&&) noexcept = default;

BackendHandle& BackendHandle::operator=(BackendHandle&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined before its block is let go: destroying a std::thread that is
    // still joinable terminates the process.
    close();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

BackendHandle::~BackendHandle() { close(); }

void BackendHandle::send(BackendCommand command) const { shared_->commands.push(std::move(command)); }

std::optional<BackendEvent> BackendHandle::poll() const { return shared_->events->pop(); }

bool BackendHandle::finished() const { return shared_->events->finished(); }

void BackendHandle::close() {
  // A handle that was moved from has no block, which makes closing or destroying it a no-op. The
  // other methods don't check and need a handle that still owns one.
  if (!shared_) return;
  shared_->commands.close();
  std::lock_guard lock(shared_->joining);
  // Tested under the lock, so a second close finds the thread already joined and simply returns.
  if (shared_->thread.joinable()) shared_->thread.join();
}

const std::shared_ptr<FilesRegistry>& BackendHandle::files() const noexcept { return shared_->files; }

}  // namespace tirna::backend
