#pragma once
// Faults a test puts in front of the node's real routes: unlike a canned Reply, which replaces a
// path altogether, a fault lets the route run (or stops it from running) and then spoils how its
// answer reaches the client.

#include <chrono>
#include <cstddef>
#include <string>

namespace tirna::testnode {

struct Fault {
  enum class Kind {
    // Answer `status` and `body` without running the route.
    refuse,
    // Close the connection without an answer; the route does not run (the request is lost).
    drop,
    // Run the route, then close the connection without its answer (the answer is lost).
    drop_after,
    // Run the route, then answer `status` and `body` in place of its answer, as when a copy of
    // the request sent again in between was refused.
    replace_answer,
    // Wait until the test releases held requests (TestNode::release_held), then run the route.
    held,
    // Run the route and answer after `delay`.
    late_head,
    // Run the route, send the head of its answer, wait `delay`, then send the body.
    late_body,
    // Run the route, send the head of its answer and only the first `keep` bytes of its body,
    // then close the connection.
    short_body,
  };

  Kind kind = Kind::refuse;
  int status = 500;
  std::string body = {};
  std::chrono::milliseconds delay{0};
  std::size_t keep = 0;
  // Applies to this many requests, then the route is left alone again.
  int times = 1;
  // Only requests with this method ("GET", "POST", ...); empty: every method.
  std::string method = {};

  static Fault refuse(int status, std::string body = {}, int times = 1) {
    return {.kind = Kind::refuse, .status = status, .body = std::move(body), .times = times};
  }
  // One 401, so the client signs in again and repeats the request.
  static Fault unauthorized() { return refuse(401, R"({"code":"unauthorized"})"); }
  static Fault dropped(int times = 1) { return {.kind = Kind::drop, .times = times}; }
  static Fault answer_lost(int times = 1) { return {.kind = Kind::drop_after, .times = times}; }
  static Fault answer_replaced(int status, std::string body, int times = 1) {
    return {.kind = Kind::replace_answer, .status = status, .body = std::move(body), .times = times};
  }
  static Fault held() { return {.kind = Kind::held}; }
  static Fault late_head(std::chrono::milliseconds delay) { return {.kind = Kind::late_head, .delay = delay}; }
  static Fault late_body(std::chrono::milliseconds delay) { return {.kind = Kind::late_body, .delay = delay}; }
  static Fault short_body(std::size_t keep) { return {.kind = Kind::short_body, .keep = keep}; }

  // The same fault, for requests of `name` only.
  Fault only(std::string name) && {
    method = std::move(name);
    return std::move(*this);
  }
};

}  // namespace tirna::testnode
