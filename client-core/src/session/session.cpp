/*
 * Holds the state of one signed-in user and guards its changing parts separately: an asynchronous
 * read-write lock for the token, a shared mutex for the identity and an asynchronous mutex for MLS
 * work. lock_mls is the gate for that work and refuses once the session has ended. end() raises
 * the flag, cancels the listener and then waits for the current holder of the MLS mutex.
 */
#include "tirna/core/session/session.hpp"

#include <utility>

#include "tirna/common/link.hpp"
#include "tirna/common/message_error.hpp"

namespace tirna::core {

using platform::async::Task;

Session::Session(SignedIn signed_in)
    : api_(std::move(signed_in.api)),
      user_id_(signed_in.user_id),
      username_(std::move(signed_in.username)),
      device_id_(signed_in.device_id),
      server_name_(std::move(signed_in.server_name)),
      files_dir_(std::move(signed_in.files_dir)),
      store_(std::move(signed_in.store)),
      identity_(std::move(signed_in.identity)),
      token_(std::move(signed_in.token)),
      mls_(std::move(signed_in.mls)) {}

Session::~Session() {
  listener_.with([](auto& listener) {
    if (listener) listener->cancel();
  });
}

Task<std::string> Session::current_token() {
  auto reading = co_await token_lock_.read();
  // Copied while the read guard is held, so a concurrent replace_token cannot change the string
  // midway.
  std::string token = token_;
  co_return token;
}

Task<void> Session::replace_token(std::string token) {
  auto writing = co_await token_lock_.write();
  token_ = std::move(token);
}

crypto::Signature Session::sign(common::ByteView message) const {
  std::shared_lock reading(identity_lock_);
  return crypto::identity::sign(identity_, message);
}

crypto::PublicKey Session::identity_public_key() const {
  std::shared_lock reading(identity_lock_);
  return identity_.public_key();
}

void Session::replace_identity(crypto::Identity identity) {
  std::unique_lock writing(identity_lock_);
  identity_ = std::move(identity);
}

bool Session::is_recovery_phrase(std::string_view phrase) const {
  std::shared_lock reading(identity_lock_);
  return crypto::identity::matches_mnemonic(identity_.public_key(), phrase);
}

Task<common::Result<MlsHeld>> Session::lock_mls() {
  auto guard = co_await mls_lock_.lock();
  // Tested after the wait, because the session may end while a caller is queued for the mutex.
  if (ended()) co_return common::fail(common::message_error("core-session-ended-1"));
  co_return MlsHeld(std::move(guard));
}

Task<void> Session::end() {
  // Set before the listener is cancelled and the mutex awaited, so that later callers of lock_mls
  // and attach_listener already see it.
  ended_ = true;
  listener_.with([](auto& listener) {
    if (listener) listener->cancel();
  });
  // Whoever holds the mutex now finishes first; everyone after it is refused.
  auto drained = co_await mls_lock_.lock();
}

void Session::attach_listener(platform::async::TaskHandle listener) {
  listener_.with([&](auto& held) {
    if (held) held->cancel();
    held = std::move(listener);
    // Covers a listener attached after end() has looked at the slot, which would otherwise keep
    // running.
    if (ended()) held->cancel();
  });
}

std::string user_address_text_of(const Session& session) {
  return common::user_address_text(session.username(), session.server_name());
}

std::vector<NewDeviceNotice> take_queued_items(Session& session) {
  return session.new_device_notices().with([](auto& queue) { return std::exchange(queue, {}); });
}

}  // namespace tirna::core
