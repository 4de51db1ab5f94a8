#pragma once
// The store's connection pool: at most `max_connections` connections, opened when first needed,
// each owning a thread on which its SQLite handle is opened, used and closed. Callers that find
// every connection busy wait in line, first come first served, for at most `acquire_timeout`.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "connection.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/offload.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::store {

// One place in the pool. Its handle is opened before a job when there is none, replaced when it
// has reached `max_lifetime` or was left inside a transaction, and closed after `idle_timeout`
// without a job.
class PooledConnection {
 public:
  PooledConnection(const std::filesystem::path& file, const StoreLimits& limits);
  ~PooledConnection();
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;

  // Runs `job(Connection&)`, which returns a Result, on the connection's thread.
  template <class Job>
  auto run(Job job) -> platform::async::Task<std::invoke_result_t<Job&, Connection&>> {
    using R = std::invoke_result_t<Job&, Connection&>;
    co_return co_await platform::async::offload(thread_, [this, &job]() -> R {
      auto connection = ready();
      if (!connection) return std::unexpected(std::move(connection.error()));
      R result = job(**connection);
      close_when_idle();
      return result;
    });
  }

 private:
  common::Result<Connection*> ready();
  void close_when_idle();

  const std::filesystem::path& file_;
  const StoreLimits& limits_;
  boost::asio::thread_pool thread_{1};
  boost::asio::steady_timer idle_timer_;
  // Touched on thread_ only.
  std::unique_ptr<Connection> connection_;
  std::chrono::steady_clock::time_point opened_at_;
  std::uint64_t jobs_ = 0;
};

class Pool;

// A connection taken from the pool; dropping it hands the connection to the next caller in line.
class Lease {
 public:
  Lease(std::shared_ptr<Pool> pool, PooledConnection* connection) : pool_(std::move(pool)), connection_(connection) {}
  Lease(Lease&& other) noexcept
      : pool_(std::move(other.pool_)), connection_(std::exchange(other.connection_, nullptr)) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease();

  PooledConnection& operator*() const noexcept { return *connection_; }

 private:
  std::shared_ptr<Pool> pool_;
  PooledConnection* connection_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  static std::shared_ptr<Pool> create(std::filesystem::path file, StoreLimits limits);

  platform::async::Task<common::Result<Lease>> acquire();

  // A connection for one job: acquires, runs `job(Connection&)` and gives the connection back.
  template <class Job>
  auto run(Job job) -> platform::async::Task<std::invoke_result_t<Job&, Connection&>> {
    auto lease = co_await acquire();
    if (!lease) co_return std::unexpected(std::move(lease.error()));
    co_return co_await (**lease).run(std::move(job));
  }

 private:
  friend class Lease;
  using IdleChannel =
      std::pair<platform::async::Sender<PooledConnection*>, platform::async::Receiver<PooledConnection*>>;
  Pool(std::filesystem::path file, StoreLimits limits, IdleChannel idle);
  // A new connection while there are fewer than the limit, else none.
  PooledConnection* add_connection();

  const std::filesystem::path file_;
  const StoreLimits limits_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<PooledConnection>> connections_;  // guarded by mutex_
  // Idle connections; a connection given back while callers wait goes straight to the first.
  IdleChannel idle_;
};

}  // namespace tirna::core::store
