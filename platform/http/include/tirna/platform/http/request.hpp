#pragma once
// What the client sends and what it gets back.

#include <chrono>
#include <optional>
#include <string>

#include "tirna/common/bytes.hpp"
#include "tirna/platform/http/headers.hpp"

namespace tirna::platform::http {

enum class Method { get, head, post, put, patch, del };

// Time limits of one request; a limit left empty falls back to the client's, and one empty there
// too means no limit.
struct TimeLimits {
  // Establishing the connection (TCP and TLS).
  std::optional<std::chrono::milliseconds> connect{};
  // From the start of the request until the status line and headers have arrived.
  std::optional<std::chrono::milliseconds> head{};
  // From the start of the request until the whole body has been read.
  std::optional<std::chrono::milliseconds> total{};
};

struct Request {
  Method method = Method::get;
  std::string url;
  // Sent after the client's default headers; a header named here replaces a default one.
  Headers headers{};
  common::Bytes body{};
  TimeLimits limits{};
  // Goes out at most once. libcurl otherwise sends a request again by itself when a reused
  // connection closes before any answer, and the server may have acted on the first copy; such a
  // request fails instead (its answer lost, its effect unknown), for the caller to settle.
  bool at_most_once = false;
};

// The status line and headers of a reply (the final one: interim 1xx replies are skipped).
struct ResponseHead {
  int status = 0;
  Headers headers{};
};

struct Response {
  int status = 0;
  Headers headers{};
  common::Bytes body{};
};

}  // namespace tirna::platform::http
