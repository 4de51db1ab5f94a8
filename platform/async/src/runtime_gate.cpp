#include "tirna/platform/async/runtime_gate.hpp"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <utility>
#include <vector>

namespace tirna::platform::async {

namespace {

// Registered with a runtime's context after its scheduler and strands, so the context shuts it
// down before them and a dropped wake-up can still reach them.
class RuntimeGateService final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;
  explicit RuntimeGateService(boost::asio::execution_context& owner) : service(owner) {}
  const std::shared_ptr<RuntimeGate> gate = std::make_shared<RuntimeGate>();

 private:
  void shutdown() override { gate->close(); }
};

}  // namespace

std::shared_ptr<RuntimeGate> RuntimeGate::of(const Executor& executor) {
  auto& context = boost::asio::query(executor, boost::asio::execution::context);
  return boost::asio::use_service<RuntimeGateService>(context).gate;
}

std::shared_ptr<RuntimeGate::Pending> RuntimeGate::keep(std::move_only_function<void()> wake) {
  auto pending = std::make_shared<Pending>(Pending{std::move(wake)});
  std::lock_guard lock(mutex_);
  if (!open_) {
    pending->wake = {};  // the runtime is ending on this thread: dropped here, never run
    return pending;
  }
  kept_.push_back(pending);
  return pending;
}

bool RuntimeGate::begin(const std::shared_ptr<Pending>& pending) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  pending->running = true;
  ++running_;
  return true;
}

void RuntimeGate::hand_over(const std::shared_ptr<Pending>& pending) {
  std::lock_guard lock(mutex_);
  if (std::exchange(pending->running, false) && --running_ == 0) calls_ended_.notify_all();
  if (!open_) return;  // the end drops the wake-up it keeps
  std::erase(kept_, pending);
  std::move_only_function<void()> wake = std::exchange(pending->wake, {});
  // Posting only queues the continuation, so it may run under the lock that holds the end off.
  if (wake) wake();
}

void RuntimeGate::close() {
  std::vector<std::move_only_function<void()>> dropped;
  {
    std::unique_lock lock(mutex_);
    open_ = false;
    calls_ended_.wait(lock, [this] { return running_ == 0; });
    for (auto& pending : kept_) dropped.push_back(std::exchange(pending->wake, {}));
    kept_.clear();
  }
  // The wake-ups end here, on the thread ending the runtime, while its executor still lives.
}

}  // namespace tirna::platform::async
