#pragma once
// A real HTTP server on a loopback address for the fetcher tests, with pages, redirects, pictures
// and handlers that stall until the server stops.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tirna/link_preview/fetch.hpp"

namespace tirna::link_preview::testing {

inline constexpr const char* page_html =
    R"(<html><head><title>Local page</title><meta property="og:image" content="/pic/png">)"
    R"(<meta name="description" content="About it"></head></html>)";

inline const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');

// A label longer than 63 bytes fits in no DNS query: the system resolver turns the name down
// without asking any name server.
inline const std::string unresolvable_host = std::string(64, 'a') + ".invalid";

// Handlers that must stall wait here until the server lets them go, so no server thread
// outlives its test.
class Gate {
 public:
  void wait_released(std::chrono::seconds at_most) {
    std::unique_lock lock(mutex_);
    released_cv_.wait_for(lock, at_most, [this] { return released_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

class PreviewServer {
 public:
  explicit PreviewServer(std::string host = "127.0.0.1") : host_(std::move(host)) {
    add_routes();
    port_ = server_.bind_to_any_port(host_);
    if (port_ <= 0) return;  // nothing to run: listening() says so
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the loop runs, so a server dropped before then would never end.
    while (!server_.is_running()) std::this_thread::yield();
  }

  ~PreviewServer() {
    gate_.release();
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  // False when the address could not be bound (no IPv6 on this machine, say).
  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url(std::string_view path) const {
    const bool v6 = host_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + std::string(path);
  }

 private:
  void add_routes() {
    server_.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page_html, "TEXT/HTML; charset=utf-8");
    });
    server_.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content(page_html, "text/html");
      } else {
        res.status = 302;
        res.set_header("Location", "/hop/" + std::to_string(left - 1));  // relative: same host and port
      }
    });
    server_.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", "ftp://127.0.0.1/x");
    });
    server_.Get("/to-nowhere", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "http://" + unresolvable_host + "/");
    });
    server_.Get("/not-modified", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    server_.Get("/bad-location", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "http://[::1/");
    });
    server_.Get("/xhtml", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<title>X</title>", "application/xhtml+xml");
    });
    // A value with a byte outside printable ASCII counts as no Content-Type at all.
    server_.Get("/untyped", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Type", "text/html\x7F");
      res.body = "<title>U</title>";
    });
    server_.Get("/json", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    server_.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<title>" + req.get_header_value("User-Agent") + "|" + req.get_header_value("Accept") + "</title>",
                      "text/html");
    });
    server_.Get("/big-page", [](const httplib::Request&, httplib::Response& res) {
      std::string body = "<title>Big</title>";
      body.resize(kPageLimit, ' ');
      body += R"(<meta name="description" content="beyond the limit">)";
      body.resize(3'000'000, ' ');
      res.set_content(body, "text/html");
    });
    server_.Get("/cp1251", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<title>\xcf\xf0\xe8</title>", "text/html; charset=windows-1251");
    });
    server_.Get("/with-picture/(.+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<title>T</title><meta property=\"og:image\" content=\"/pic/" + req.matches[1].str() + "\">",
                      "text/html");
    });
    server_.Get("/pic/png", [](const httplib::Request&, httplib::Response& res) { res.set_content(png_bytes, "image/png"); });
    server_.Get("/pic/jpeg-as-png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\xFF\xD8\xFF\xE0", 4) + "rest", "image/png; name=x");
    });
    server_.Get("/pic/gif", [](const httplib::Request&, httplib::Response& res) { res.set_content("GIF89a....", "image/gif"); });
    server_.Get("/pic/webp", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp");
    });
    server_.Get("/pic/three-bytes", [](const httplib::Request&, httplib::Response& res) { res.set_content("GIF", "image/gif"); });
    server_.Get("/pic/unknown", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("not a picture", "image/png");
    });
    server_.Get("/pic/svg", [](const httplib::Request&, httplib::Response& res) { res.set_content("<svg/>", "image/svg+xml"); });
    server_.Get(R"(/pic/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(png_bytes + std::string(std::stoul(req.matches[1]) - png_bytes.size(), 'x'), "image/png");
    });
    server_.Get(R"(/pic/streamed/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const std::string body = png_bytes + std::string(std::stoul(req.matches[1]) - png_bytes.size(), 'x');
      res.set_chunked_content_provider("image/png", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) {
          const std::size_t n = std::min<std::size_t>(16'384, body.size() - offset);
          sink.write(body.data() + offset, n);
        } else {
          sink.done();
        }
        return true;
      });
    });
    server_.Get("/stall-head", [this](const httplib::Request&, httplib::Response& res) {
      gate_.wait_released(std::chrono::seconds(20));
      res.set_content("<title>late</title>", "text/html");
    });
    server_.Get("/stall-body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          const std::string start = "<title>slow</title>";
          sink.write(start.data(), start.size());
        } else {
          gate_.wait_released(std::chrono::seconds(20));
          sink.done();
        }
        return true;
      });
    });
  }

  std::string host_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  Gate gate_;
};

}  // namespace tirna::link_preview::testing
