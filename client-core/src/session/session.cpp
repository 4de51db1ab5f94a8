#include "tirna/core/session/session.hpp"

#include <mutex>
#include <utility>

namespace tirna::core {

Session::Session(SignedIn signed_in)
    : api_(std::move(signed_in.api)),
      user_id_(signed_in.user_id),
      username_(std::move(signed_in.username)),
      identity_(std::move(signed_in.identity)),
      token_(std::move(signed_in.token)) {}

platform::async::Task<std::string> Session::current_token() {
  auto reading = co_await token_lock_.read();
  std::string token = token_;
  co_return token;
}

platform::async::Task<void> Session::replace_token(std::string token) {
  auto writing = co_await token_lock_.write();
  token_ = std::move(token);
}

crypto::Signature Session::sign(common::ByteView message) const {
  std::shared_lock reading(identity_lock_);
  return crypto::identity::sign(identity_, message);
}

}  // namespace tirna::core
