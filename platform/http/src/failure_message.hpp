#pragma once
// What a failed transfer tells the user: a connection, time, TLS or name failure as a catalogue
// message naming the node's address, its transport text kept for the log; any other failure as
// the transport's own text.

#include <curl/curl.h>

#include <string>

#include "tirna/common/error.hpp"

namespace tirna::platform::http {

// The failure of the transfer of `easy` that ended with `code`; `text` is libcurl's description.
common::Error transfer_failure(CURL* easy, CURLcode code, std::string text);

}  // namespace tirna::platform::http
