#include "arms/sign_in.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "tasks/history.hpp"
#include "tasks/key_package_supply.hpp"
#include "tasks/listener.hpp"
#include "tasks/node_info_task.hpp"
#include "tasks/voice_unencrypted_task.hpp"
#include "tirna/common/try.hpp"
#include "tirna/common/username.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/net/password_identity.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/session/levels_and_keys.hpp"
#include "tirna/core/session/pending_identity.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/crypto/kv_store.hpp"
#include "tirna/platform/async/offload.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;
using C = BackendCommand;

// Which sign-in the success steps finish, and what differs between them.
struct SignInKind {
  std::optional<SecretText> recovery_phrase;  // set for a new account: Registered instead of LoggedIn
  const char* key_refresh_failure;            // the message when the key packages cannot be published
};

// The profile folder (made with its parents when missing) and its store (with its key in the
// keyring, made when new).
Task<Result<core::Store>> open_profile(Backend& backend, const std::filesystem::path& folder) {
  auto made = co_await platform::async::offload(*backend.blocking, [&]() -> Result<void> {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return common::fail(error.message());
    return {};
  });
  if (!made) co_return std::unexpected(std::move(made).error());
  co_return co_await core::Store::open(folder / core::kStoreFileName);
}

// Keys of the key-value interface held in memory: a new account's key lives here until the node
// has taken the registration.
class KeyInMemory final : public crypto::KvStore {
 public:
  Task<Result<std::optional<common::Bytes>>> get(std::string_view key) override {
    if (key == crypto::kLoginSigningKey && seed_) co_return common::Bytes(seed_->begin(), seed_->end());
    co_return std::nullopt;
  }
  Task<Result<void>> put(std::string_view key, common::ByteView value) override {
    if (key == crypto::kLoginSigningKey) seed_.emplace(value.begin(), value.end());
    co_return Result<void>{};
  }
  // The MLS state always lives in the profile's store.
  Task<Result<platform::mls::StorageMap>> mls_entries() override { co_return platform::mls::StorageMap{}; }
  Task<Result<void>> put_mls_entries(std::span<const crypto::MlsEntry>, crypto::MlsEntriesWrite) override {
    co_return common::fail("the MLS state is not kept in memory");
  }

 private:
  std::optional<common::SecretBytes> seed_;
};

// What happens once the node has signed the user in, in this order: the session takes the slot
// (ending the one before, with its notification loop and fetches), the first state and the stored
// history go to the window, the notification loop starts, a supply of key packages is published.
Task<void> finish_sign_in(Backend& backend, std::shared_ptr<core::Session> session, SignInKind& kind) {
  co_await backend.install_session(session);
  core::Session& signed_in = *session;

  auto listed = co_await core::stored_conversations(signed_in);
  std::vector<core::StoredConversation> conversations = listed ? std::move(*listed) : std::vector<core::StoredConversation>{};
  const std::vector<core::StoredConversation> to_load = conversations;
  const std::string address = core::user_address_text_of(signed_in);
  if (kind.recovery_phrase) {
    backend.events.send(BackendEvent::Registered{std::move(*kind.recovery_phrase), std::move(conversations),
                                                 signed_in.username(), address, signed_in.user_id()});
  } else {
    backend.events.send(
        BackendEvent::LoggedIn{std::move(conversations), signed_in.username(), address, signed_in.user_id()});
    auto name = co_await core::display_name_of(signed_in, signed_in.user_id());
    backend.events.send(BackendEvent::MyDisplayName{name ? std::move(*name) : std::nullopt});
  }

  if (auto servers = co_await core::list_servers(signed_in)) {
    backend.events.send(BackendEvent::Servers{std::move(*servers)});
  }
  co_await voice_unencrypted_task(signed_in, backend.events);
  co_await load_history_task(backend, session, to_load);
  if (auto offer = co_await core::check_history_offer(signed_in); offer && *offer) {
    backend.events.send(BackendEvent::HistoryOffer{});
  }
  start_notification_loop(backend);
  if (auto published = co_await publish_key_packages(signed_in, kKeyPackagesPerRefresh); !published) {
    backend.events.send(BackendEvent::Error{common::Error::message_over(kind.key_refresh_failure, published.error())});
  }
}

// Where and as whom a sign-in goes.
struct Account {
  std::string node_address;
  std::filesystem::path profile_dir;
  std::string name;  // normalised
};

// Whether the profile is on disk: a profile is its store.
Task<bool> profile_exists(Backend& backend, const std::filesystem::path& folder) {
  co_return co_await platform::async::offload(*backend.blocking, [&] {
    std::error_code error;
    return std::filesystem::exists(folder / core::kStoreFileName, error);
  });
}

// The store of a profile that is not on disk yet, made only once the node has accepted the
// sign-in (or registration) with `identity`: a refused or unanswered one leaves no folder, store
// or keyring entry behind.
Task<Result<core::Store>> new_profile_after_node(Backend& backend, const Account& account,
                                                 const crypto::Identity& identity,
                                                 const std::optional<std::string>& invite) {
  core::NodeApi api(account.node_address);
  TIRNA_CO_CHECK(co_await core::node_accepts_sign_in(api, account.name, identity, invite));
  co_return co_await open_profile(backend, account.profile_dir);
}

// The profile's store: opened when the profile is on disk, else made once the node has accepted.
Task<Result<core::Store>> profile_store_for(Backend& backend, const Account& account, const crypto::Identity& identity,
                                            const std::optional<std::string>& invite) {
  const bool existing = co_await profile_exists(backend, account.profile_dir);
  if (existing) co_return co_await open_profile(backend, account.profile_dir);
  co_return co_await new_profile_after_node(backend, account, identity, invite);
}

// Takes its class arguments by reference: a coroutine's by-value parameter made from a braced
// list is copied bitwise by GCC 12, which leaves its strings pointing into the caller's frame.
Task<Result<std::shared_ptr<core::Session>>> connect(const Account& account, const crypto::Identity& identity,
                                                     const core::Store& store, const std::optional<std::string>& invite,
                                                     bool secret_entered) {
  core::ConnectRequest request{.node_address = account.node_address,
                               .profile_folder = account.profile_dir,
                               .username = account.name,
                               .identity = identity,
                               .store = store,
                               .invite = invite,
                               .secret_entered = secret_entered};
  co_return co_await core::finish_connect(std::move(request));
}

// After connecting with a new key: the key saved in the profile, or the session ended again.
Task<Result<void>> keep_new_key(const std::shared_ptr<core::Session>& session, const core::Store& store,
                                const crypto::Identity& identity) {
  core::StoreKvView kv(store);
  if (auto saved = co_await crypto::identity::save(kv, identity); !saved) {
    co_await session->end();
    co_return std::unexpected(std::move(saved).error());
  }
  co_return Result<void>{};
}

Task<Result<std::shared_ptr<core::Session>>> sign_in_with_stored_key(Backend& backend, C::Login& command) {
  const Account account{command.node_address, command.profile_dir, common::normalize_username(command.username)};
  const bool existing = co_await profile_exists(backend, account.profile_dir);
  if (existing) {
    TIRNA_CO_TRY(auto store, co_await open_profile(backend, account.profile_dir));
    core::NodeApi api(account.node_address);
    TIRNA_CO_TRY(auto identity, co_await core::identity_for_sign_in(api, store, account.name));
    co_return co_await connect(account, identity, store, std::nullopt, false);
  }
  // A profile not on disk holds no key: a new one, kept once the node has signed in with it.
  KeyInMemory fresh;
  TIRNA_CO_TRY(auto identity, co_await crypto::identity::load_or_create(fresh));
  TIRNA_CO_TRY(auto store, co_await new_profile_after_node(backend, account, identity, std::nullopt));
  TIRNA_CO_TRY(auto session, co_await connect(account, identity, store, std::nullopt, false));
  TIRNA_CO_CHECK(co_await keep_new_key(session, store, identity));
  co_return session;
}

Task<void> login(Backend& backend, C::Login command) {
  auto session = co_await sign_in_with_stored_key(backend, command);
  if (!session) {
    backend.events.send(login_error_event(std::move(session).error()));
    co_return;
  }
  SignInKind kind{std::nullopt, "gui-backend-spawn-backend-1"};
  co_await finish_sign_in(backend, std::move(*session), kind);
}

// The store of the profile and whether the key signing in is new (not in the profile yet). A
// new profile's store waits for the node (new_profile_after_node).
struct RegistrationStart {
  std::optional<core::Store> store;
  bool new_key = true;
};

Task<Result<RegistrationStart>> registration_start(Backend& backend, const Account& account) {
  RegistrationStart start;
  const bool existing = co_await profile_exists(backend, account.profile_dir);
  if (!existing) co_return start;
  TIRNA_CO_TRY(auto store, co_await open_profile(backend, account.profile_dir));
  TIRNA_CO_TRY(auto stored, co_await store.kv_get(crypto::kLoginSigningKey));
  start.new_key = !stored.has_value();
  start.store.emplace(std::move(store));
  co_return start;
}

Task<void> register_account(Backend& backend, C::Register command) {
  auto failed = [&](common::Error error) { backend.events.send(login_error_event(std::move(error))); };
  const Account account{command.node_address, command.profile_dir, common::normalize_username(command.username)};
  if (auto valid = common::validate_username(account.name); !valid) {
    failed(common::Error::message(std::string(common::username_error_message_id(valid.error()))));
    co_return;
  }
  auto start = co_await registration_start(backend, account);
  if (!start) co_return failed(std::move(start).error());
  // A new key is kept in the profile only once the node has taken the registration, so a refused
  // name leaves the profile as it was.
  KeyInMemory fresh;
  std::optional<core::StoreKvView> kv;
  if (start->store) kv.emplace(*start->store);
  crypto::KvStore& keys = start->new_key ? static_cast<crypto::KvStore&>(fresh) : *kv;
  auto identity = co_await crypto::identity::load_or_create(keys);
  if (!identity) co_return failed(std::move(identity).error());
  auto phrase = crypto::identity::to_mnemonic(*identity);
  if (!phrase) co_return failed(std::move(phrase).error());
  if (!start->store) {
    auto made = co_await new_profile_after_node(backend, account, *identity, command.invite);
    if (!made) co_return failed(std::move(made).error());
    start->store.emplace(std::move(*made));
  }
  auto session = co_await connect(account, *identity, *start->store, command.invite, false);
  if (!session) co_return failed(std::move(session).error());
  if (start->new_key) {
    if (auto kept = co_await keep_new_key(*session, *start->store, *identity); !kept) co_return failed(kept.error());
  }
  SignInKind kind{SecretText(phrase->begin(), phrase->end()), "gui-backend-spawn-backend-2"};
  co_await finish_sign_in(backend, std::move(*session), kind);
}

Task<Result<crypto::Identity>> identity_of_secret(const C::LoginWithSecret& command, std::string_view name) {
  if (command.kind == SecretKind::password) {
    core::NodeApi api(command.node_address);
    co_return co_await core::password_identity(api, name, std::string_view(command.secret));
  }
  co_return crypto::identity::from_mnemonic(std::string_view(command.secret));
}

Task<void> login_with_secret(Backend& backend, C::LoginWithSecret command) {
  auto failed = [&](common::Error error) { backend.events.send(login_error_event(std::move(error))); };
  const Account account{command.node_address, command.profile_dir, common::normalize_username(command.username)};
  auto identity = co_await identity_of_secret(command, account.name);
  if (!identity) co_return failed(std::move(identity).error());
  auto store = co_await profile_store_for(backend, account, *identity, command.invite);
  if (!store) co_return failed(std::move(store).error());
  // The key is stored only once the node has signed in with it: a mistyped password or phrase
  // leaves the profile's key as it was.
  auto session = co_await connect(account, *identity, *store, command.invite, true);
  if (!session) co_return failed(std::move(session).error());
  if (auto saved = co_await core::store_account_identity(*store, *identity); !saved) {
    co_await (*session)->end();
    co_return failed(std::move(saved).error());
  }
  SignInKind kind{std::nullopt, "gui-backend-spawn-backend-3"};
  co_await finish_sign_in(backend, std::move(*session), kind);
}

}  // namespace

BackendEvent login_error_event(common::Error error) {
  if (const auto* refusal = core::http_error_of(error); refusal != nullptr && core::is_username_taken(*refusal)) {
    return BackendEvent::UsernameTaken{};
  }
  if (core::is_account_key_changed(error)) {
    return BackendEvent::LoginFailed{common::Error::over(common::Error::message("gui-account-key-changed"), error)};
  }
  return BackendEvent::LoginFailed{std::move(error)};
}

Task<void> run_sign_in_command(Backend& backend, BackendCommand& command) {
  if (auto* login_command = std::get_if<C::Login>(&command.value)) {
    co_await login(backend, std::move(*login_command));
  } else if (auto* registration = std::get_if<C::Register>(&command.value)) {
    co_await register_account(backend, std::move(*registration));
  } else if (auto* with_secret = std::get_if<C::LoginWithSecret>(&command.value)) {
    co_await login_with_secret(backend, std::move(*with_secret));
  } else if (auto* node_info = std::get_if<C::FetchNodeInfo>(&command.value)) {
    platform::async::spawn(backend.executor, node_info_task(backend.events, std::move(node_info->node_address)));
  }
}

}  // namespace tirna::backend
