/*
 * Carries out the account commands on the signed-in session and reports their outcome as events.
 * Deletion has the current secret checked, sends a signed statement to the node, and only once the
 * node has accepted it clears the stored secrets, signs out and removes the profile's files. A
 * password change keeps the session and ends by sending the device list. The session is held by
 * shared pointer, so that deletion can let go of it before the files are removed.
 */
#include "arms/account.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "loop/shown.hpp"
#include "tasks/profile_wipe.hpp"
#include "tirna/common/statement.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/password_change.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;
using C = BackendCommand;

// A wrong secret returns here, before anything is signed or sent. The signature is made once,
// outside the request callback, which only borrows it.
Task<Result<void>> delete_at_node(core::Session& session, const SecretText& secret) {
  TIRNA_CO_CHECK(co_await core::verify_current_secret(session, std::string_view(secret)));
  const auto statement = common::account_delete_statement(session.user_id());
  const crypto::Signature signature = session.sign(statement);
  co_return co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::post_account_delete(api, token, signature);
  });
}

// Once the node has deleted the account the session is over and the profile keeps nothing of
// it: no key to sign in with, no group state, no history.
Task<void> delete_account(Backend& backend, std::shared_ptr<core::Session> session, const C::DeleteAccount& command) {
  auto deleted = co_await delete_at_node(*session, command.current_secret);
  if (!deleted) {
    backend.events.send(BackendEvent::AccountDeleted{error_text_of(std::move(deleted).error())});
    co_return;
  }
  // The path and the key protection are taken now because removing the files needs them after the
  // session has been dropped.
  const std::filesystem::path profile = session->files_dir().parent_path();
  const core::KeyProtection protection = session->store().key_protection();
  // A failure here does not stop the clean-up: it is kept and reported after AccountDeleted, since
  // the account is already gone at the node.
  auto cleared = co_await clear_secret_entries(session->store());
  co_await backend.sign_out();
  session.reset();
  auto removed = co_await remove_profile_files(*backend.blocking, profile, protection);
  backend.events.send(BackendEvent::AccountDeleted{std::nullopt});
  if (!cleared) backend.events.send(BackendEvent::Error{std::move(cleared).error()});
  if (!removed) backend.events.send(BackendEvent::Error{std::move(removed).error()});
}

// The outcome first, with the failure's whole chain of causes; then the device list, whatever the
// outcome, since this device's certificate may have changed.
Task<void> change_password(Backend& backend, core::Session& session, const C::ChangePassword& command) {
  auto changed = co_await core::change_password(session, std::string_view(command.current_secret),
                                                std::string_view(command.new_password));
  std::optional<ShownText> error;
  if (!changed) {
    // The chain is copied out before the error is moved into the new one as its cause.
    std::string chain = changed.error().chain_text();
    error = common::Error::over(std::move(chain), std::move(changed).error());
  }
  backend.events.send(BackendEvent::PasswordChanged{std::move(error)});
  if (auto devices = co_await core::my_devices(session)) {
    backend.events.send(BackendEvent::Devices{std::move(*devices), session.device_id()});
  }
}

}  // namespace

// Needs a signed-in backend, since `signed_in` is dereferenced at once.
Task<void> run_account_command(Backend& backend, BackendCommand& command) {
  std::shared_ptr<core::Session> held = backend.signed_in->session;
  if (auto* deletion = std::get_if<C::DeleteAccount>(&command.value)) {
    co_await delete_account(backend, std::move(held), *deletion);
  } else if (auto* change = std::get_if<C::ChangePassword>(&command.value)) {
    co_await change_password(backend, *held, *change);
  }
}

}  // namespace tirna::backend
