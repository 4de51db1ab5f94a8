/*
 * Turns a request into a transfer that the engine's thread runs, and reads its head and body back
 * from coroutines. Both `send` and `open` go through open_transfer, which prepares and submits the
 * transfer and waits for its head; send_whole then drains the stream into one Response. Reader and
 * engine share the transfer's state under its mutex. The coroutines are free functions taking
 * shared pointers by value, so a task keeps the core and the transfer alive even when the Client
 * or stream it came from is gone.
 */
#include "tirna/platform/http/client.hpp"

#include "engine.hpp"
#include "prepare.hpp"

namespace tirna::platform::http {

namespace {

using Transfer = ResponseStream::Transfer;
using common::fail;

// Waits until `ready` holds for the transfer; cancelling the wait loses nothing. A wake-up
// only says that something changed, so `ready` is checked again after each one: a reader woken
// by a change that is not its own must not take the missing piece for the end of the body.
template <class Ready>
async::Task<void> wait_until(std::shared_ptr<Transfer> transfer, Ready ready) {
  for (;;) {
    co_await async::detail::wait_on<bool>(transfer, std::monostate{}, [ready](Transfer& t) -> std::optional<bool> {
      if (ready(t)) return true;
      return std::nullopt;
    });
    std::lock_guard lock(transfer->mutex);
    // The mutex is released on return, so callers lock it again before they read the fields they
    // waited for.
    if (ready(*transfer)) co_return;
  }
}

// Stops the transfer when the opening task ends without handing it on (an error, or the task
// being cancelled while it waits for the head).
struct AbandonOnExit {
  std::shared_ptr<Client::Core> core;
  std::shared_ptr<Transfer> transfer;
  ~AbandonOnExit() {
    if (transfer) core->abandon(std::move(transfer));
  }
};

async::Task<common::Result<ResponseStream>> open_transfer(std::shared_ptr<Client::Core> core, Request request,
                                                          std::optional<std::size_t> body_limit);

}  // namespace

// Friend of ResponseStream, so it can build one.
struct StreamFactory {
  static ResponseStream make(std::shared_ptr<Transfer> transfer, std::shared_ptr<Client::Core> core) {
    return ResponseStream(std::move(transfer), std::move(core));
  }
};

namespace {

async::Task<common::Result<ResponseStream>> open_transfer(std::shared_ptr<Client::Core> core, Request request,
                                                          std::optional<std::size_t> body_limit) {
  // A limit given with the call replaces the client's, even when it is the larger one.
  if (!body_limit) body_limit = core->options.body_limit;
  auto prepared = prepare_transfer(core->options, std::move(request), body_limit);
  if (!prepared) co_return fail(prepared.error());
  // The guard exists before the transfer is submitted, so an exit at any later point, including
  // cancellation during the wait, stops the transfer.
  AbandonOnExit guard{core, *prepared};
  core->submit(*prepared);
  co_await wait_until(*prepared, [](Transfer& t) { return t.head || t.failure || t.finished; });
  {
    std::lock_guard lock(guard.transfer->mutex);
    // The head is tested rather than the failure: if both are there, the stream is still returned
    // and `next` reports the failure after the buffered pieces. The engine gives an error to a
    // transfer that ends without a head, which is why `failure` can be dereferenced here.
    if (!guard.transfer->head) co_return fail(*guard.transfer->failure);
  }
  // Emptying the guard's pointer disarms it; from here on the stream's destructor is responsible
  // for abandoning the transfer.
  auto transfer = std::move(guard.transfer);
  co_return StreamFactory::make(std::move(transfer), std::move(core));
}

async::Task<common::Result<Response>> send_whole(std::shared_ptr<Client::Core> core, Request request,
                                                std::optional<std::size_t> body_limit) {
  auto stream = co_await open_transfer(std::move(core), std::move(request), body_limit);
  if (!stream) co_return fail(stream.error());
  Response response{stream->head().status, stream->head().headers, {}};
  for (;;) {
    auto piece = co_await stream->next();
    // An error in the middle of the body discards the pieces gathered so far, so a partial reply
    // is never returned as a whole one.
    if (!piece) co_return fail(piece.error());
    if (!*piece) co_return response;
    response.body.insert(response.body.end(), (*piece)->begin(), (*piece)->end());
  }
}

}  // namespace

common::Result<Client> Client::create(ClientOptions options) {
  auto core = Core::create(std::move(options));
  if (!core) return fail(core.error());
  return Client(std::move(*core));
}

async::Task<common::Result<Response>> Client::send(Request request, std::optional<std::size_t> body_limit) const {
  return send_whole(core_, std::move(request), body_limit);
}

async::Task<common::Result<ResponseStream>> Client::open(Request request, std::optional<std::size_t> body_limit) const {
  return open_transfer(core_, std::move(request), body_limit);
}

ResponseStream::ResponseStream(std::shared_ptr<Transfer> transfer, std::shared_ptr<Client::Core> core)
    : transfer_(std::move(transfer)), core_(std::move(core)) {}
ResponseStream::ResponseStream(ResponseStream&&) noexcept = default;

ResponseStream& ResponseStream::operator=(ResponseStream&& other) noexcept {
  if (this != &other) {
    // The old transfer moves into a temporary whose destructor abandons it if it is still running;
    // plain member assignment would leave the engine downloading a body nobody reads. Without the
    // self-check, assigning a stream to itself would drop its own transfer.
    ResponseStream dropped(std::move(*this));
    transfer_ = std::move(other.transfer_);
    core_ = std::move(other.core_);
  }
  return *this;
}

ResponseStream::~ResponseStream() {
  // A moved-from stream has no transfer and nothing to stop.
  if (!transfer_) return;
  bool running = false;
  {
    std::lock_guard lock(transfer_->mutex);
    running = !transfer_->finished && !transfer_->failure;
  }
  // The transfer may end between the unlock and this call; that is harmless, since the engine
  // ignores an abandon for a handle it no longer runs.
  if (running) core_->abandon(std::move(transfer_));
}

const ResponseHead& ResponseStream::head() const noexcept { return *transfer_->head; }

namespace {
async::Task<common::Result<std::optional<common::Bytes>>> next_piece(std::shared_ptr<Transfer> transfer,
                                                                     std::shared_ptr<Client::Core> core) {
  co_await wait_until(transfer, [](Transfer& t) { return !t.pieces.empty() || t.finished || t.failure; });
  std::unique_lock lock(transfer->mutex);
  // Pieces go out before any failure is reported, so a reader gets all the data that arrived ahead
  // of the error.
  if (!transfer->pieces.empty()) {
    common::Bytes piece = std::move(transfer->pieces.front());
    transfer->pieces.pop_front();
    transfer->buffered -= piece.size();
    // Resuming waits until less than half the threshold is buffered, so a transfer does not flip
    // between paused and running on each piece. With a threshold of 1000 bytes, 500 would still
    // wait and 499 would resume.
    const bool resume = transfer->paused && transfer->buffered < kPauseThreshold / 2;
    if (resume) transfer->paused = false;
    // Unlocked first because `resume` takes the engine's mutex; the two locks are not held
    // together here.
    lock.unlock();
    if (resume) core->resume(transfer);
    co_return std::optional<common::Bytes>(std::move(piece));
  }
  if (transfer->failure) co_return fail(*transfer->failure);
  co_return std::optional<common::Bytes>();
}
}  // namespace

async::Task<common::Result<std::optional<common::Bytes>>> ResponseStream::next() {
  return next_piece(transfer_, core_);
}

}  // namespace tirna::platform::http
