#pragma once
// One request in flight: the libcurl easy handle with everything it points into, and the state
// shared between the client's transfer thread (which fills it) and the awaiting tasks (which
// take the head and the body pieces out of it).

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/platform/async/detail/wait_queue.hpp"
#include "tirna/platform/http/client.hpp"

namespace tirna::platform::http {

// While the reader lags this far behind, the transfer pauses instead of buffering more.
inline constexpr std::size_t kPauseThreshold = 1 << 20;

common::Error transport_error(std::string text, FailureKind kind);

struct ResponseStream::Transfer {
  using Clock = std::chrono::steady_clock;

  ~Transfer();

  // --- Fixed once the transfer is handed to the transfer thread.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* resolve_list = nullptr;
  common::Bytes request_body;
  std::size_t body_sent = 0;  // how far libcurl has read the body of an at-most-once request
  std::vector<boost::asio::ip::address> allowed_addresses;  // empty: any
  std::optional<std::chrono::milliseconds> head_limit;
  // Bounds a success (2xx) body; a refusal's body is read under `refusal_body_limit`, so that
  // a limit made for one expected body never cuts the reason of a refusal short.
  std::optional<std::size_t> body_limit;
  std::optional<std::size_t> refusal_body_limit;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // --- Touched only by the transfer thread.
  std::optional<Clock::time_point> head_deadline;
  int head_status = 0;
  std::vector<Header> head_lines;
  bool head_published = false;
  std::size_t body_received = 0;
  bool limit_passed = false;

  // --- Shared, guarded by `mutex`. Waiters are woken on every change and look again.
  std::mutex mutex;
  async::detail::WaitQueue<bool> waiters;
  std::optional<ResponseHead> head;
  std::deque<common::Bytes> pieces;
  std::size_t buffered = 0;
  bool paused = false;
  bool finished = false;  // the body is complete
  std::optional<common::Error> failure;
  void after_cancel() {}

  // libcurl's callbacks for the reply head and body, on the transfer thread.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);

  // The limit for the body of the reply whose head arrived.
  std::optional<std::size_t> applicable_body_limit() const noexcept;

  // Publishing from the transfer thread.
  void publish_head();
  // Returns the number of bytes consumed, or CURL_WRITEFUNC_PAUSE.
  std::size_t take_body(const char* data, std::size_t size);
  void finish(std::optional<common::Error> error);

 private:
  // Wakes every waiter; called under `mutex`.
  void wake_all();
};

}  // namespace tirna::platform::http
