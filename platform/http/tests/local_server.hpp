#pragma once
// A real HTTP server on a loopback address (127.0.0.1 unless told otherwise) for the client
// tests, with handlers that echo, stream, redirect and stall. Stalled handlers are released when
// the server stops.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tirna::platform::http::testing {

class LocalServer {
 public:
  // Kept-alive connections each hold one of the server's `threads`; the default is enough for the
  // concurrency tests.
  explicit LocalServer(std::string host = "127.0.0.1", std::size_t threads = 32) : host_(std::move(host)) {
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Seen-Test", req.get_header_value("X-Test"));
      res.set_header("X-Seen-Default", req.get_header_value("X-Default"));
      res.set_header("X-Seen-Content-Type", req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "(none)");
      res.set_content(req.body, "application/octet-stream");
    });
    auto method = [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Body-Length", std::to_string(req.body.size()));
      res.set_content(req.method, "text/plain");
    };
    server_.Get("/method", method);
    server_.Put("/method", method);
    server_.Patch("/method", method);
    server_.Delete("/method", method);
    server_.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const auto size = std::stoul(req.matches[1]);
      std::string body(size, '\0');
      for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
      res.set_content(body, "application/octet-stream");
    });
    server_.Get("/port", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        client_ports_.insert(req.remote_port);
      }
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/elsewhere");
    });
    server_.Get("/stall-head", [this](const httplib::Request&, httplib::Response& res) {
      wait_for_release();
      res.set_content("late", "text/plain");
    });
    server_.Get("/stall-body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("first piece", 11);
        wait_for_release();
        return false;
      });
    });
    // `n` bytes, then, once released, more than any client takes.
    server_.Get(R"(/stall-after/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string first(std::stoul(req.matches[1]), 'a');
      res.set_chunked_content_provider("application/octet-stream",
                                       [this, first](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset == 0) return sink.write(first.data(), first.size());
                                         wait_for_release();
                                         return stream_filler(sink);
                                       });
    });
    // Bodies far longer than any client takes: one announced as 64 GiB and one without a length.
    // Both end once the client stops reading or after 256 MiB, and count what they wrote.
    server_.Get("/huge", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(std::size_t{64} << 30, "application/json",
                               [this](std::size_t, std::size_t, httplib::DataSink& sink) { return stream_filler(sink); });
    });
    server_.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json",
                                       [this](std::size_t, httplib::DataSink& sink) { return stream_filler(sink); });
    });
    port_ = server_.bind_to_any_port(host_);
    if (port_ <= 0) return;  // nothing to run: listening() says so
    // Connections made before the loop starts wait in the listen backlog.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the loop runs, so a server dropped before then would never end.
    while (!server_.is_running()) std::this_thread::yield();
  }

  ~LocalServer() {
    release();
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  // Lets every stalled handler go on, now and from now on.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    release_.notify_all();
  }

  // False when the address could not be bound (no IPv6 on this machine, say).
  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    const bool v6 = host_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + path;
  }

  // The bytes the huge and endless bodies wrote so far.
  std::size_t filler_written() const { return filler_written_; }

  // Waits until `count` requests are held by a stalling handler; false when that took too long.
  bool wait_for_stalled(std::size_t count) {
    std::unique_lock lock(mutex_);
    return stalled_changed_.wait_for(lock, std::chrono::seconds(60), [&] { return stalled_ >= count; });
  }

  std::size_t distinct_client_ports() {
    std::lock_guard lock(mutex_);
    return client_ports_.size();
  }

 private:
  bool stream_filler(httplib::DataSink& sink) {
    static const std::string piece(64 * 1024, ' ');
    if (filler_written_ >= (std::size_t{256} << 20) || !sink.write(piece.data(), piece.size())) return false;
    filler_written_ += piece.size();
    return true;
  }

  void wait_for_release() {
    std::unique_lock lock(mutex_);
    ++stalled_;
    stalled_changed_.notify_all();
    release_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
  }

  std::string host_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable release_;
  bool released_ = false;
  std::condition_variable stalled_changed_;
  std::size_t stalled_ = 0;
  std::set<int> client_ports_;
  std::atomic<std::size_t> filler_written_ = 0;
};

}  // namespace tirna::platform::http::testing
