#pragma once
// The node behind TestNode: its state and routes, what a test has switched (canned replies,
// faults), the request log, and the listener serving it all.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "event_hub.hpp"
#include "faults.hpp"
#include "listener.hpp"
#include "node.hpp"
#include "router.hpp"
#include "state.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::testnode {

struct TestNode::Impl final : ConnectionHandler {
  explicit Impl(TestNodeOptions options);
  ~Impl() override;

  void serve(Tcp::socket& stream, boost::asio::io_context& io) override;
  void serve(TlsStream& stream, boost::asio::io_context& io) override;

  // Records the request; the canned reply for its path, if any (counting its use).
  std::optional<Reply> arrived(const HttpRequest& request, const std::string& path);
  // Sleeps for `delay` unless the node stops first; false when it stopped.
  bool pause(std::chrono::milliseconds delay);
  // Waits while the request is an upload of the held blob part; false when the node stopped.
  bool wait_while_held(const HttpRequest& request, std::string_view path);
  // Waits until release_held; false when the node stopped.
  bool wait_for_release();

  TestNodeOptions options;
  State state;
  EventHub hub;
  Faults faults;
  Router router;
  Node node{options, state, hub, faults};

  mutable std::mutex mutex;  // the canned replies, the log, the held part and requests, the stop flag
  mutable std::condition_variable stopped;  // also told of every change of the held part and requests
  bool stop_requested = false;
  std::optional<std::uint64_t> held_part;
  std::size_t uploads_held = 0;
  std::size_t requests_held = 0;
  std::uint64_t releases = 0;  // counts release_held calls
  std::map<std::string, Reply, std::less<>> replies;
  std::vector<SeenRequest> seen;

  // Last, so it stops (and its threads end) before anything above goes.
  std::optional<Listener> listener;
};

}  // namespace tirna::testnode
