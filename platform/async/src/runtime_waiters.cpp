#include "tirna/platform/async/detail/runtime_waiters.hpp"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <utility>

namespace tirna::platform::async::detail {

namespace {

// Registered with a runtime's context after its strands (the Runtime makes one first), so the
// context shuts it down before them: a task dropped by the end, and a wake-up posted meanwhile,
// still reach live strands.
class RuntimeWaitersService final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;
  explicit RuntimeWaitersService(boost::asio::execution_context& owner) : service(owner) {}
  const std::shared_ptr<RuntimeWaiters> list = std::make_shared<RuntimeWaiters>();

 private:
  void shutdown() override { list->close(); }
};

}  // namespace

RuntimeWaiters::Enrolment::Enrolment(Enrolment&& other) noexcept
    : list_(std::move(other.list_)), key_(other.key_) {}

RuntimeWaiters::Enrolment& RuntimeWaiters::Enrolment::operator=(Enrolment&& other) noexcept {
  if (this != &other) {
    if (list_) list_->leave(key_);
    list_ = std::move(other.list_);
    key_ = other.key_;
  }
  return *this;
}

RuntimeWaiters::Enrolment::~Enrolment() {
  if (list_) list_->leave(key_);
}

std::shared_ptr<RuntimeWaiters> RuntimeWaiters::of(const Executor& executor) {
  auto& context = boost::asio::query(executor, boost::asio::execution::context);
  return boost::asio::use_service<RuntimeWaitersService>(context).list;
}

std::optional<RuntimeWaiters::Enrolment> RuntimeWaiters::enrol(Withdraw withdraw) {
  std::lock_guard lock(mutex_);
  if (!open_) return std::nullopt;
  const std::uint64_t key = next_key_++;
  listed_.emplace(key, std::move(withdraw));
  return Enrolment(shared_from_this(), key);
}

void RuntimeWaiters::leave(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  listed_.erase(key);
}

void RuntimeWaiters::close() {
  std::unordered_map<std::uint64_t, Withdraw> listed;
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    listed.swap(listed_);
  }
  // Outside this list's lock: a withdrawal takes the primitive's lock, and the tasks it drops may
  // end other waits of this runtime, which leave the list.
  for (auto& [key, withdraw] : listed) withdraw();
}

}  // namespace tirna::platform::async::detail
