#include "transfer.hpp"

#include <algorithm>

namespace tirna::platform::http {

common::Error transport_error(std::string text, FailureKind kind) {
  return common::Error::with_detail(std::move(text), std::make_shared<TransportFailure>(kind));
}

ResponseStream::Transfer::~Transfer() {
  if (easy) curl_easy_cleanup(easy);
  curl_slist_free_all(header_list);
  curl_slist_free_all(resolve_list);
}

void ResponseStream::Transfer::wake_all() {
  // The waiters are taken with the change that wakes them, so each finds it. A waiter whose
  // runtime has ended is no longer among them: that end took it out, and dropped its task there.
  while (!waiters.empty()) async::detail::complete(waiters.pop_front(), {}, true);
}

void ResponseStream::Transfer::publish_head() {
  head_published = true;
  ResponseHead published{head_status, {}};
  for (auto& line : head_lines) published.headers.add(std::move(line.name), std::move(line.value));
  head_lines.clear();
  std::unique_lock lock(mutex);
  head = std::move(published);
  wake_all();
}

std::optional<std::size_t> ResponseStream::Transfer::applicable_body_limit() const noexcept {
  return head_status >= 200 && head_status <= 299 ? body_limit : refusal_body_limit;
}

std::size_t ResponseStream::Transfer::take_body(const char* data, std::size_t size) {
  std::size_t accepted = size;
  const auto limit = applicable_body_limit();
  if (limit && body_received + size > *limit) {
    accepted = *limit - body_received;
    limit_passed = true;
  }
  std::unique_lock lock(mutex);
  if (!limit_passed && buffered >= kPauseThreshold) {
    paused = true;  // libcurl hands the same data again once resumed
    return CURL_WRITEFUNC_PAUSE;
  }
  if (accepted > 0) {
    auto bytes = reinterpret_cast<const std::uint8_t*>(data);
    pieces.emplace_back(bytes, bytes + accepted);
    buffered += accepted;
    body_received += accepted;
    wake_all();
  }
  // Consuming less than offered makes libcurl stop the transfer.
  return limit_passed ? 0 : size;
}

void ResponseStream::Transfer::finish(std::optional<common::Error> error) {
  std::unique_lock lock(mutex);
  if (finished || failure) return;
  if (error) {
    failure = std::move(error);
  } else {
    finished = true;
  }
  wake_all();
}

namespace {
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// libcurl hands the head line by line: a status line, header lines, an empty line. Interim 1xx
// heads are dropped; the final one is published at its empty line. Later lines are trailers.
std::size_t ResponseStream::Transfer::on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<ResponseStream::Transfer*>(user);
  const std::size_t length = size * count;
  if (t.head_published) return length;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {
      t.head_status = static_cast<int>(status);
      t.publish_head();
    }
    return length;
  }
  if (line.starts_with("HTTP/")) {
    t.head_lines.clear();
    return length;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded line continues the previous header's value.
    if (!t.head_lines.empty()) {
      t.head_lines.back().value += ' ';
      t.head_lines.back().value += trim(line);
    }
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  t.head_lines.push_back(Header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return length;
}

std::size_t ResponseStream::Transfer::on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<ResponseStream::Transfer*>(user);
  if (!t.head_published) t.publish_head();
  return t.take_body(data, size * count);
}

}  // namespace tirna::platform::http
