#pragma once
// The engine behind a Client: a libcurl multi handle (its connection pool) driven by a thread of
// its own. Tasks hand transfers over through a command list and a wake-up of curl_multi_poll;
// the thread publishes heads, body pieces and outcomes into each transfer.

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "transfer.hpp"

namespace tirna::platform::http {

struct Client::Core {
  using Transfer = ResponseStream::Transfer;

  static common::Result<std::shared_ptr<Core>> create(ClientOptions options);
  Core(ClientOptions options, CURLM* multi);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Starts the transfer; its outcome arrives in the transfer itself.
  void submit(std::shared_ptr<Transfer> transfer);
  // Stops the transfer if it is still running.
  void abandon(std::shared_ptr<Transfer> transfer);
  // Continues a transfer paused for a slow reader.
  void resume(std::shared_ptr<Transfer> transfer);

  const ClientOptions options;

 private:
  void run();
  void start_commands();
  void finish(CURL* easy, std::optional<common::Error> error);
  void finish_completed();
  void expire_heads();
  long poll_timeout_ms();
  void command(std::vector<std::shared_ptr<Transfer>> Core::*list, std::shared_ptr<Transfer> transfer);

  CURLM* multi_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Transfer>> submitted_;
  std::vector<std::shared_ptr<Transfer>> abandoned_;
  std::vector<std::shared_ptr<Transfer>> resumed_;
  bool stopping_ = false;

  // Touched only by the transfer thread.
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;

  std::thread thread_;
};

}  // namespace tirna::platform::http
