/*
 * Runs all of a client's transfers on one thread around a libcurl multi handle. Other threads only
 * append to the command lists under the mutex and wake the poll; the loop in `run` takes the lists
 * over, lets libcurl work, reports finished transfers, expires late heads and sleeps again. Once a
 * transfer is in `running_`, it leaves through `finish`, which detaches its handle and publishes
 * the outcome to the waiting task. A multi handle must not be used by several threads at once, so
 * apart from the wake-up, other threads leave it alone while the loop runs.
 */
#include "engine.hpp"

#include <algorithm>
#include <chrono>

#include "failure_message.hpp"

namespace tirna::platform::http {

namespace {

using Clock = std::chrono::steady_clock;
using common::fail;

// The longest the thread sleeps in one poll; wake-ups and libcurl's own timers cut it short.
constexpr long kMaxPollMs = 1000;

common::Error curl_failure(const ResponseStream::Transfer& transfer, CURLcode code) {
  // Where libcurl would have sent an at-most-once request again.
  if (code == CURLE_SEND_FAIL_REWIND) {
    return transport_error("the connection closed before the answer came; the request is not sent again",
                           FailureKind::other);
  }
  // The error buffer holds the more specific text but may be empty, in which case libcurl's
  // general text for the code is used.
  std::string text = transfer.error_buffer[0] ? std::string(transfer.error_buffer) : curl_easy_strerror(code);
  return transfer_failure(transfer.easy, code, std::move(text));
}

}  // namespace

common::Result<std::shared_ptr<Client::Core>> Client::Core::create(ClientOptions options) {
  // A static local is initialised once even when several threads create clients together, and its
  // result is kept, so a failed global setup fails every later call too.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail(transport_error(curl_easy_strerror(global), FailureKind::other));
  CURLM* multi = curl_multi_init();
  if (!multi) return fail(transport_error("libcurl could not start a transfer engine", FailureKind::other));
  return std::make_shared<Core>(std::move(options), multi);
}

// `thread_` is the last member declared, so the mutex, lists and map that `run` uses are all built
// before the thread starts.
Client::Core::Core(ClientOptions options_in, CURLM* multi)
    : options(std::move(options_in)), multi_(multi), thread_([this] { run(); }) {}

Client::Core::~Core() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The flag is set before the wake-up, so the loop sees it as soon as the poll returns. The multi
  // handle is cleaned up only after the join, when `run` has detached the transfers left in it.
  curl_multi_wakeup(multi_);
  thread_.join();
  curl_multi_cleanup(multi_);
}

void Client::Core::command(std::vector<std::shared_ptr<Transfer>> Core::*list, std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    (this->*list).push_back(std::move(transfer));
  }
  // libcurl remembers a wake-up sent while no poll is active and makes the next poll return at
  // once, so a command added just before the thread goes to sleep is not delayed.
  curl_multi_wakeup(multi_);
}

void Client::Core::submit(std::shared_ptr<Transfer> transfer) { command(&Core::submitted_, std::move(transfer)); }
void Client::Core::abandon(std::shared_ptr<Transfer> transfer) { command(&Core::abandoned_, std::move(transfer)); }
void Client::Core::resume(std::shared_ptr<Transfer> transfer) { command(&Core::resumed_, std::move(transfer)); }

void Client::Core::finish(CURL* easy, std::optional<common::Error> error) {
  auto found = running_.find(easy);
  // A handle that is not in the map has already ended or never started, which makes a late or
  // repeated abandon do nothing.
  if (found == running_.end()) return;
  // Moved out before the erase, so the transfer and its easy handle outlive the map entry while
  // libcurl detaches the handle.
  auto transfer = std::move(found->second);
  running_.erase(found);
  curl_multi_remove_handle(multi_, easy);
  transfer->finish(std::move(error));
}

void Client::Core::start_commands() {
  std::vector<std::shared_ptr<Transfer>> submitted, abandoned, resumed;
  {
    std::lock_guard lock(mutex_);
    // Swapping keeps the lock short: libcurl is called, and tasks are woken, without the mutex
    // held.
    submitted.swap(submitted_);
    abandoned.swap(abandoned_);
    resumed.swap(resumed_);
  }
  // Submissions come before abandons on purpose. A transfer submitted and abandoned in the same
  // round is started and then stopped; in the reverse order the abandon would find nothing and the
  // transfer would run on.
  for (auto& transfer : submitted) {
    if (CURLMcode code = curl_multi_add_handle(multi_, transfer->easy); code != CURLM_OK) {
      transfer->finish(transport_error(curl_multi_strerror(code), FailureKind::other));
      continue;
    }
    if (transfer->head_limit) transfer->head_deadline = Clock::now() + *transfer->head_limit;
    running_.emplace(transfer->easy, std::move(transfer));
  }
  for (auto& transfer : abandoned) {
    finish(transfer->easy, transport_error("the request was abandoned", FailureKind::other));
  }
  for (auto& transfer : resumed) {
    // The transfer may have ended after the reader asked for more, so only handles still running
    // are unpaused.
    if (running_.contains(transfer->easy)) curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
  }
}

void Client::Core::finish_completed() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    // Handle and result are copied out because removing the handle from the multi, as `finish`
    // does, invalidates the message.
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    auto found = running_.find(easy);
    if (found == running_.end()) continue;
    const Transfer& transfer = *found->second;
    // Tested before libcurl's code, so a body over its limit is reported as `body_limit` whatever
    // code the transfer ended with.
    if (transfer.limit_passed) {
      const std::size_t limit = transfer.applicable_body_limit().value_or(0);
      finish(easy,
             transport_error("the body is larger than " + std::to_string(limit) + " bytes", FailureKind::body_limit));
    } else if (code != CURLE_OK) {
      finish(easy, curl_failure(transfer, code));
    } else if (!transfer.head_published) {
      finish(easy, transport_error("the reply ended without a head", FailureKind::other));
    } else {
      finish(easy, std::nullopt);
    }
  }
}

void Client::Core::expire_heads() {
  const auto now = Clock::now();
  // Collected first and finished afterwards, because `finish` erases from the map being walked.
  std::vector<CURL*> expired;
  for (const auto& [easy, transfer] : running_) {
    if (transfer->head_deadline && !transfer->head_published && now >= *transfer->head_deadline) expired.push_back(easy);
  }
  for (CURL* easy : expired) {
    const auto limit = running_.at(easy)->head_limit->count();
    finish(easy, transport_error("no reply head within " + std::to_string(limit) + " milliseconds",
                                 FailureKind::head_timed_out));
  }
}

// Picks the shortest of the cap, libcurl's own timer and the nearest head deadline. If libcurl
// asks for 5000 ms, the cap makes it 1000, and a head due in 250 ms makes it 250; -1 from libcurl
// means no timer and also becomes 1000.
long Client::Core::poll_timeout_ms() {
  long timeout = -1;
  curl_multi_timeout(multi_, &timeout);
  if (timeout < 0 || timeout > kMaxPollMs) timeout = kMaxPollMs;
  const auto now = Clock::now();
  for (const auto& [easy, transfer] : running_) {
    if (!transfer->head_deadline || transfer->head_published) continue;
    // Rounded up, since 0.4 ms cut down to 0 would make the loop spin until the deadline; a
    // deadline already past is clamped to 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*transfer->head_deadline - now).count();
    timeout = std::clamp<long>(left, 0, timeout);
  }
  return timeout;
}

void Client::Core::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    start_commands();
    int still_running = 0;
    curl_multi_perform(multi_, &still_running);
    // Completions are handled before head deadlines, so a transfer that has just ended reports its
    // real outcome and not a head timeout.
    finish_completed();
    expire_heads();
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll_timeout_ms()), nullptr);
  }
  // Transfers still running get an error, so tasks waiting on them are not left without an
  // outcome. The keys are copied because `finish` changes the map.
  std::vector<CURL*> left;
  for (const auto& entry : running_) left.push_back(entry.first);
  for (CURL* easy : left) finish(easy, transport_error("the client was closed", FailureKind::other));
}

}  // namespace tirna::platform::http
