#include "tirna/core/session/finish_connect.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits.h>
#include <memory>
#include <utility>

#include "../net/body_text.hpp"
#include "history_keys.hpp"
#include "sign_in_requests.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/sign_in.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/device_cert.hpp"

namespace tirna::core {
namespace {

using common::Result;
using platform::async::Task;

#ifdef _WIN32
constexpr std::string_view kSystemName = "windows";
#else
constexpr std::string_view kSystemName = "linux";
#endif

constexpr std::string_view kDeviceIdKey = "device_id";
using session_detail::kHistoryOfferKey;
using session_detail::kHistoryRequestKey;
constexpr std::array<std::uint8_t, 1> kOfferSet = {0x01};

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (net_detail::utf8_lossy(common::as_bytes(text)) != text) return std::nullopt;
  return text;
}

std::optional<std::string> host_name() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
  std::string text(name.data());
  if (net_detail::utf8_lossy(common::as_bytes(text)) != text) return std::nullopt;
  return text;
}

// The account is known when the node holds exactly this identity key under the name; any
// failure of the look-up counts as unknown, and registration is tried instead.
Task<bool> account_known(const NodeApi& api, std::string_view username, const crypto::Identity& identity) {
  auto key = co_await get_identity_pubkey(api, username);
  if (!key || !*key) co_return false;
  const auto& own = identity.public_key();
  co_return std::ranges::equal(**key, own);
}

// The stored device id, or a new one saved with the history offer set.
Task<Result<common::Uuid>> stored_or_new_device_id(const Store& store) {
  TIRNA_CO_TRY(auto stored, co_await store.kv_get(kDeviceIdKey));
  if (stored) {
    common::Uuid::Octets octets{};
    if (stored->size() != octets.size()) {
      co_return common::fail(
          common::message_error("core-finish-connect-2", {{"length", std::to_string(stored->size())}}));
    }
    std::copy(stored->begin(), stored->end(), octets.begin());
    co_return common::Uuid(octets);
  }
  const common::Uuid id = common::Uuid::random_v4();
  TIRNA_CO_CHECK(co_await store.kv_put(kDeviceIdKey, id.octets()));
  if (auto offered = co_await store.kv_put(kHistoryOfferKey, kOfferSet); !offered) {
    co_return std::unexpected(offered.error());
  }
  co_return id;
}

// A new device id in place of one the node reports disconnected: the saved history request goes,
// the history offer is set, and the MLS state starts afresh.
Task<Result<void>> replace_device(ConnectRequest& request, std::string_view address, common::Uuid& device_id,
                                  crypto::mls::MlsClient& mls) {
  device_id = common::Uuid::random_v4();
  const Store& store = request.store;
  TIRNA_CO_CHECK(co_await store.kv_put(kDeviceIdKey, device_id.octets()));
  TIRNA_CO_CHECK(co_await store.kv_put(kHistoryRequestKey, {}));
  TIRNA_CO_CHECK(co_await store.kv_put(kHistoryOfferKey, kOfferSet));
  StoreKvView kv(store);
  TIRNA_CO_TRY(auto fresh, co_await crypto::mls::recreate(kv, common::as_bytes(address)));
  mls = std::move(fresh);
  co_return Result<void>{};
}

// What signing in to the node yields before this device is registered.
struct SignedInAccount {
  std::string server_name;
  std::string address = {};  // the account's address on the node, this device's credential identity
  std::unique_ptr<crypto::mls::MlsClient> mls = {};
  LoginTokenResp login = {};
};

// The node's name; "core-node-home-1" when it has none.
Task<Result<std::string>> node_name(const NodeApi& api) {
  TIRNA_CO_TRY(auto info, co_await get_node_info(api));
  if (info.server_name.empty()) co_return common::fail(common::message_error("core-node-home-1"));
  co_return std::move(info.server_name);
}

// The account registered when the node does not know it, then a bearer token from a signed
// challenge.
Task<Result<LoginTokenResp>> log_in_account(const NodeApi& api, std::string_view username,
                                            const crypto::Identity& identity,
                                            const std::optional<std::string>& invite) {
  if (!co_await account_known(api, username, identity)) {
    auto registered = co_await sign_in::post_identity_register(api, identity.public_key(), invite, username);
    if (!registered) co_return std::unexpected(std::move(registered).error());
  }
  TIRNA_CO_TRY(auto challenge, co_await post_identity_challenge(api, username));
  const crypto::Signature signature = crypto::identity::sign(identity, challenge.nonce);
  co_return co_await post_identity_login(api, challenge.challenge_id, signature);
}

// The node's name, this device's MLS state, the account and a bearer token.
Task<Result<SignedInAccount>> sign_in_to_node(const ConnectRequest& request, const NodeApi& api) {
  TIRNA_CO_TRY(auto server_name, co_await node_name(api));
  SignedInAccount account{.server_name = std::move(server_name)};
  account.address = common::user_address_text(request.username, account.server_name);

  StoreKvView kv(request.store);
  TIRNA_CO_TRY(auto mls, co_await crypto::mls::load_or_create(kv, common::as_bytes(account.address)));
  account.mls = std::make_unique<crypto::mls::MlsClient>(std::move(mls));

  TIRNA_CO_TRY(auto login, co_await log_in_account(api, request.username, request.identity, request.invite));
  account.login = std::move(login);
  co_return account;
}

// Registers this device (a new id on first use) with a certificate binding its MLS key to the
// account; a device disconnected elsewhere is replaced once, and only after the secret was typed.
Task<Result<common::Uuid>> register_this_device(ConnectRequest& request, const NodeApi& api,
                                                SignedInAccount& account) {
  auto device_id = co_await stored_or_new_device_id(request.store);
  if (!device_id) co_return std::unexpected(std::move(device_id).error());
  for (bool replaced = false;;) {
    const common::Bytes signer_key = crypto::mls::signer_public_key(*account.mls);
    const crypto::Signature cert =
        crypto::sign_device_cert(request.identity, common::as_bytes(account.address), signer_key);
    const std::string name = default_device_name();
    auto registered = co_await sign_in::post_device(
        api, account.login.token, {.device_id = *device_id, .name = name, .signature_pubkey = signer_key, .cert = cert});
    if (registered) co_return *device_id;
    const HttpError* refusal = http_error_of(registered.error());
    if (refusal == nullptr || !is_device_revoked(*refusal)) co_return std::unexpected(std::move(registered).error());
    if (!request.secret_entered || replaced) {
      co_return common::fail(message_over_refusal(common::message_error("core-finish-connect-1"), *refusal));
    }
    replaced = true;
    if (auto fresh = co_await replace_device(request, account.address, *device_id, *account.mls); !fresh) {
      co_return std::unexpected(std::move(fresh).error());
    }
  }
}

}  // namespace

std::string default_device_name() {
  auto name = environment_text("COMPUTERNAME");
  if (!name) name = environment_text("HOSTNAME");
  if (!name && std::getenv("COMPUTERNAME") == nullptr && std::getenv("HOSTNAME") == nullptr) name = host_name();
  if (!name || name->empty()) return std::string(kSystemName);
  return *name + " (" + std::string(kSystemName) + ")";
}

Task<Result<void>> node_accepts_sign_in(const NodeApi& api, std::string_view username,
                                        const crypto::Identity& identity, const std::optional<std::string>& invite) {
  TIRNA_CO_CHECK(co_await node_name(api));
  TIRNA_CO_CHECK(co_await log_in_account(api, username, identity, invite));
  co_return Result<void>{};
}

Task<Result<std::shared_ptr<Session>>> finish_connect(ConnectRequest request) {
  NodeApi api(request.node_address);
  TIRNA_CO_TRY(auto account, co_await sign_in_to_node(request, api));
  TIRNA_CO_TRY(auto device_id, co_await register_this_device(request, api, account));
  auto files_dir = request.profile_folder / "files";
  co_return std::make_shared<Session>(Session::SignedIn{.api = std::move(api),
                                                        .identity = std::move(request.identity),
                                                        .user_id = account.login.user_id,
                                                        .username = std::move(request.username),
                                                        .token = std::move(account.login.token),
                                                        .device_id = device_id,
                                                        .server_name = std::move(account.server_name),
                                                        .files_dir = std::move(files_dir),
                                                        .store = std::move(request.store),
                                                        .mls = std::move(*account.mls)});
}

}  // namespace tirna::core
