#include "tirna/platform/async/spawn.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "tirna/platform/async/time.hpp"

namespace tirna::platform::async {

struct TaskHandle::State {
  using Strand = boost::asio::strand<Executor>;

  // A copy of the strand, when there is one, so that the strand's service never sees it again.
  std::optional<Strand> strand() {
    std::lock_guard lock(mutex);
    return executor;
  }

  // The task ended: the handle no longer reaches its strand.
  void end() {
    std::optional<Strand> dropped;
    {
      std::lock_guard lock(mutex);
      dropped.swap(executor);
    }
    done = true;
  }

  // The execution context is going, its tasks' frames destroyed already: what still holds a
  // strand (the handle's copy, the task's cancellation handler) goes now, while the context's
  // strand service still exists.
  void release() {
    signal.slot().clear();
    end();
  }

  std::mutex mutex;
  std::optional<Strand> executor;
  boost::asio::cancellation_signal signal;
  std::atomic<bool> done = false;
};

namespace {

// The spawned tasks of one execution context, released when the context goes: a handle may
// outlive the runtime, but the strands it held must not. Services are destroyed in the reverse
// order of their making, so this one goes after every task's frame (the scheduler shut down) and
// before the strand service, which spawn made first.
class SpawnedTasks final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;

  explicit SpawnedTasks(boost::asio::execution_context& context) : service(context) {}

  ~SpawnedTasks() override {
    for (const auto& weak : states_) {
      if (auto state = weak.lock()) state->release();
    }
  }

  // Fails (false) once the context is shutting down.
  bool add(const std::shared_ptr<TaskHandle::State>& state) {
    std::lock_guard lock(mutex_);
    if (shut_) return false;
    // Forget ended tasks now and then, so the list grows only with the tasks alive.
    if (states_.size() >= 2 * kept_) {
      std::erase_if(states_, [](const auto& weak) { return weak.expired(); });
      kept_ = std::max<std::size_t>(states_.size(), 16);
    }
    states_.push_back(state);
    return true;
  }

 private:
  void shutdown() override {
    std::lock_guard lock(mutex_);
    shut_ = true;
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<TaskHandle::State>> states_;
  std::size_t kept_ = 16;
  bool shut_ = false;
};

}  // namespace

void TaskHandle::cancel() const {
  if (!state_) return;
  auto strand = state_->strand();
  if (!strand) return;
  // The signal is not thread-safe: emit it on the task's strand, where the task's steps run.
  boost::asio::dispatch(*strand, [state = state_] {
    if (!state->done) state->signal.emit(boost::asio::cancellation_type::terminal);
  });
}

bool TaskHandle::done() const { return !state_ || state_->done; }

TaskHandle spawn(Executor executor, Task<void> task) {
  // A strand of its own keeps the task's steps and a cancel() from another thread apart.
  auto state = std::make_shared<TaskHandle::State>();
  auto& context = boost::asio::query(executor, boost::asio::execution::context);
  state->executor.emplace(boost::asio::make_strand(executor));
  if (!boost::asio::use_service<SpawnedTasks>(context).add(state)) {
    // The context is shutting down: the task could never run.
    state->end();
    return TaskHandle(std::move(state));
  }
  const TaskHandle::State::Strand strand = *state->executor;
  boost::asio::co_spawn(strand, std::move(task),
                        boost::asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr error) {
                          state->end();
                          if (error && !detail::is_cancellation(error)) std::rethrow_exception(error);
                        }));
  return TaskHandle(std::move(state));
}

}  // namespace tirna::platform::async
