/*
 * Lends connections to callers: acquire takes an idle one, else adds one below the limit, else
 * waits on the idle channel into which a dropped Lease sends its connection. The mutex covers only
 * the list of connections, since each handle and its timer state are worked on by that
 * connection's own thread.
 */
#include "pool.hpp"

#include <boost/asio/post.hpp>

#include "tirna/platform/async/time.hpp"

namespace tirna::core::store {

// Both arguments are kept as references. Pool declares its file and limits before `connections_`,
// so they are destroyed after the connections that use them.
PooledConnection::PooledConnection(const std::filesystem::path& file, const StoreLimits& limits)
    : file_(file), limits_(limits), idle_timer_(thread_.get_executor()) {}

PooledConnection::~PooledConnection() {
  // Nothing uses the connection any more; the handle is closed on its own thread.
  boost::asio::post(thread_, [this] {
    // A pending wait counts as outstanding work, so without the cancel join() would last until the
    // idle timeout ran out.
    idle_timer_.cancel();
    connection_.reset();
  });
  thread_.join();
}

common::Result<Connection*> PooledConnection::ready() {
  const auto now = std::chrono::steady_clock::now();
  // Age is checked only between jobs, so a long job can outlast `max_lifetime` without losing its
  // handle.
  if (connection_ && (now - opened_at_ >= limits_.max_lifetime || connection_->in_transaction())) {
    connection_.reset();
  }
  if (!connection_) {
    auto opened = Connection::open(file_, limits_.busy_timeout);
    // `connection_` stays empty after a failed open, so the next job tries again.
    if (!opened) return std::unexpected(std::move(opened.error()));
    connection_ = std::move(*opened);
    opened_at_ = now;
  }
  return connection_.get();
}

void PooledConnection::close_when_idle() {
  // Setting the expiry cancels the previous wait; the job count tells a wait that had already
  // expired when the next job came from the wait that is still current.
  idle_timer_.expires_after(limits_.idle_timeout);
  idle_timer_.async_wait([this, job = ++jobs_](boost::system::error_code error) {
    // If wait 4 has expired but job 5 runs before its handler, `jobs_` is 5 by then and the
    // handler leaves the handle open.
    if (!error && job == jobs_) connection_.reset();
  });
}

Lease::~Lease() {
  // A moved-from lease holds null and gives nothing back, so a connection is returned once.
  if (connection_ != nullptr) pool_->idle_.first.send(connection_);
}

std::shared_ptr<Pool> Pool::create(std::filesystem::path file, StoreLimits limits) {
  return std::shared_ptr<Pool>(
      new Pool(std::move(file), limits, platform::async::make_channel<PooledConnection*>()));
}

Pool::Pool(std::filesystem::path file, StoreLimits limits, IdleChannel idle)
    : file_(std::move(file)), limits_(limits), idle_(std::move(idle)) {}

PooledConnection* Pool::add_connection() {
  // The size check and the insertion share one lock, so two callers cannot both take the last
  // place.
  std::lock_guard lock(mutex_);
  if (connections_.size() >= limits_.max_connections) return nullptr;
  return connections_.emplace_back(std::make_unique<PooledConnection>(file_, limits_)).get();
}

platform::async::Task<common::Result<Lease>> Pool::acquire() {
  auto self = shared_from_this();
  if (auto idle = idle_.second.try_receive()) co_return Lease(self, *idle);
  if (auto* added = add_connection()) co_return Lease(self, added);
  auto given = co_await platform::async::with_timeout(idle_.second.receive(), limits_.acquire_timeout);
  if (!given || !*given) co_return common::fail("pool timed out while waiting for an open connection");
  co_return Lease(self, **given);
}

}  // namespace tirna::core::store
