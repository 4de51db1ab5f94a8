#include "tirna/platform/async/runtime.hpp"

#include <algorithm>
#include <stdexcept>

#include "tirna/platform/async/detail/runtime_waiters.hpp"
#include "tirna/platform/async/offload.hpp"
#include "tirna/platform/async/runtime_gate.hpp"

namespace tirna::platform::async {
namespace {

// Registered with a Runtime's io_context, so that a task finds its runtime's blocking pool from
// its executor alone.
class BlockingPoolService final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;
  explicit BlockingPoolService(boost::asio::execution_context& owner) : service(owner) {}
  boost::asio::thread_pool* pool = nullptr;

 private:
  void shutdown() override {}
};

}  // namespace

std::size_t Runtime::default_workers() { return std::max(2u, std::thread::hardware_concurrency()); }

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : context_(static_cast<int>(std::max<std::size_t>(workers, 1))),
      work_(boost::asio::make_work_guard(context_)),
      blocking_(std::max<std::size_t>(blocking_threads, 1)) {
  boost::asio::use_service<BlockingPoolService>(context_).pool = &blocking_;
  // The context shuts its services down newest first. The strands come first, so that the gate
  // of the offloaded calls and the list of waits end before them: what those ends drop, and what
  // is woken meanwhile, still reaches live strands.
  (void)boost::asio::make_strand(context_);
  RuntimeGate::of(executor());
  detail::RuntimeWaiters::of(executor());
  workers_.reserve(workers);
  for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i) {
    workers_.emplace_back([this] { context_.run(); });
  }
}

Runtime::~Runtime() { stop(); }

bool Runtime::on_own_thread() const {
  const auto self = std::this_thread::get_id();
  return std::any_of(workers_.begin(), workers_.end(), [&](const std::thread& t) { return t.get_id() == self; });
}

boost::asio::thread_pool* blocking_pool_of(const Executor& executor) {
  boost::asio::execution_context& context = boost::asio::query(executor, boost::asio::execution::context);
  if (!boost::asio::has_service<BlockingPoolService>(context)) return nullptr;
  return boost::asio::use_service<BlockingPoolService>(context).pool;
}

void Runtime::stop() {
  if (stopped_) return;
  if (on_own_thread()) throw std::logic_error("a runtime cannot be stopped from its own threads");
  stopped_ = true;
  work_.reset();
  context_.stop();
  for (auto& worker : workers_) worker.join();
  blocking_.stop();
  blocking_.join();
}

}  // namespace tirna::platform::async
