/*
 * Gives each runtime context one gate and lists on it the transfers whose tasks wait there. When
 * the context shuts down, the gate closes and those transfers drop their waiters.
 */
#include "waiter_gate.hpp"

#include <boost/asio/execution_context.hpp>

namespace tirna::platform::http {

namespace {

using Transfer = ResponseStream::Transfer;

// Registered with a runtime's context; the context shuts it down before the strands and the
// scheduler that it would otherwise hand wake-ups to.
class WaiterGateService final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;
  explicit WaiterGateService(boost::asio::execution_context& owner) : service(owner) {}
  // Shared, since a transfer may hold its gate after the context is gone.
  const std::shared_ptr<WaiterGate> gate = std::make_shared<WaiterGate>();

 private:
  void shutdown() override {
    std::vector<std::shared_ptr<Transfer>> live;
    {
      std::lock_guard lock(gate->mutex);
      gate->open = false;
      for (auto& weak : gate->transfers)
        if (auto transfer = weak.lock()) live.push_back(std::move(transfer));
      gate->transfers.clear();
    }
    // Done with the gate unlocked, as a transfer's lock may be taken before the gate's but not
    // after it.
    for (auto& transfer : live) transfer->drop_waiters();
  }
};

}  // namespace

void tie_to_runtime(const std::shared_ptr<Transfer>& transfer, const async::Executor& executor) {
  boost::asio::execution_context& context = boost::asio::query(executor, boost::asio::execution::context);
  std::shared_ptr<WaiterGate> gate = boost::asio::use_service<WaiterGateService>(context).gate;
  {
    std::lock_guard lock(transfer->mutex);
    // The same gate means the transfer is already tied to it, so it is not listed twice.
    if (transfer->gate == gate) return;
    transfer->gate = gate;
  }
  std::lock_guard lock(gate->mutex);
  // Sweeping at each addition keeps ended transfers from piling up.
  std::erase_if(gate->transfers, [](const std::weak_ptr<Transfer>& weak) { return weak.expired(); });
  gate->transfers.push_back(transfer);
}

}  // namespace tirna::platform::http
