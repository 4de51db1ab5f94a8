#pragma once
// One connection's requests, in order, with the canned replies and faults a test has set; an
// upgrade on "/v1/ws" turns the connection into an event socket.

#include <boost/asio/io_context.hpp>

#include "core.hpp"

namespace tirna::testnode {

template <class Stream>
void serve_requests(TestNode::Impl& node, Stream& stream, boost::asio::io_context& io);

// Runs an accepted event socket until the client or the node ends it.
template <class Stream>
void serve_events(TestNode::Impl& node, Stream& stream, boost::asio::io_context& io, const HttpRequest& upgrade);

}  // namespace tirna::testnode
