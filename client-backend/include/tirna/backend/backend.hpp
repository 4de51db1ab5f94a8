#pragma once
// The window's end of the bridge to the backend: the backend thread with its runtime and command
// loop is started once, before any sign-in; the window sends commands without waiting and takes
// the events once per frame. After every event the backend asks the window to redraw, so an idle
// window wakes up to take it.

#include <cstddef>
#include <memory>
#include <optional>

#include "tirna/backend/commands.hpp"
#include "tirna/backend/events.hpp"

namespace tirna::backend {

class MonotonicClock;
class FilesRegistry;
struct CallSetup;

// The window's side of redrawing; called from any backend thread.
class GuiContext {
 public:
  virtual ~GuiContext() = default;
  virtual void request_redraw() = 0;
};

struct BackendOptions {
  std::shared_ptr<MonotonicClock> clock{};   // none: the steady clock
  std::size_t workers = 0;                   // threads of the runtime; 0: its default
  std::shared_ptr<const CallSetup> calls{};  // none: the WebRTC stack and the sound devices
};

class BackendHandle {
 public:
  BackendHandle(BackendHandle&&) noexcept;
  BackendHandle& operator=(BackendHandle&&) noexcept;
  // close().
  ~BackendHandle();

  // Queues the command; never waits. Dropped without a word once the backend has ended.
  void send(BackendCommand command) const;
  // The next event, without waiting; none when none is waiting.
  std::optional<BackendEvent> poll() const;
  // True once the backend has ended and every event it sent has been taken.
  bool finished() const;

  // The end of the commands: the backend handles those already queued, ends its loop, stops its
  // runtime (tasks still running are dropped) and its thread; returns when the thread has ended.
  // Events sent before the end stay to be taken. Safe at any moment of the backend's life, also
  // from several threads at once and again after it returned; never from the backend's own threads
  // (GuiContext's calls come from those), which it would wait for.
  void close();

  // The file transfers, which the window reads every frame.
  const std::shared_ptr<FilesRegistry>& files() const noexcept;

  struct Shared;

 private:
  friend BackendHandle spawn_backend(std::shared_ptr<GuiContext> gui, BackendOptions options);
  explicit BackendHandle(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

// Starts the backend thread. When its runtime cannot be built, a diagnostic line says so, the
// thread ends at once and the handle is finished: commands are dropped and no event comes.
BackendHandle spawn_backend(std::shared_ptr<GuiContext> gui, BackendOptions options = {});

}  // namespace tirna::backend
