/*
 * Holds the requests for devices, key packages, the account's dnd setting, account deletion and
 * the turn configuration. Functions describe a request as a Call and pass it to a helper from
 * request_frame, which is given a reader when the reply has content. Keys, certificates, key
 * packages and signatures travel as base64 text, so they are encoded before sending and decoded
 * after reading.
 */
#include "tirna/core/requests/account.hpp"

#include "frame.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/wire/messages.hpp"

namespace tirna::core {

using namespace request_frame;

// This is a plain function, not a coroutine: the URL is built at the moment of the call and the
// helper's task is handed on as it is.
Task<common::Result<std::vector<MyDevice>>> get_devices(const NodeApi& api, std::string_view token) {
  return send_read(api, {.url = api.base + "/devices", .token = token}, read_my_devices);
}

Task<common::Result<void>> delete_device(const NodeApi& api, std::string_view token, common::Uuid device_id) {
  return send_unit(api,
                   {.method = http::Method::del, .url = api.base + "/devices/" + segment(device_id), .token = token});
}

Task<common::Result<std::vector<UserDevice>>> get_user_devices(const NodeApi& api, std::string_view token,
                                                               std::string_view username) {
  // Keep the call a named variable: a braced temporary inside the co_await expression would meet
  // the g++ 12 behaviour noted in create_blob.
  Call call{.url = api.base + "/users/" + segment(username) + "/devices", .token = token};
  TIRNA_CO_TRY(auto raw, co_await send_read(api, std::move(call), read_user_devices));
  std::vector<UserDevice> devices;
  devices.reserve(raw.size());
  for (const auto& device : raw) {
    // A key or certificate that does not decode fails the whole list, so the caller gets either
    // all the devices or an error, not a silently shortened list.
    TIRNA_CO_TRY(auto key, from_b64(device.signature_pubkey));
    TIRNA_CO_TRY(auto cert, from_b64(device.cert));
    devices.push_back({device.id, std::move(key), std::move(cert)});
  }
  co_return devices;
}

// The package is encoded before the task is returned, so the bytes behind the view are not needed
// while the request runs.
Task<common::Result<void>> post_key_packages(const NodeApi& api, std::string_view token, common::Uuid device_id,
                                             common::ByteView key_package) {
  return send_unit(api,
                   {.method = http::Method::post,
                    .url = api.base + "/key_packages",
                    .token = token,
                    .json = Json{{"device_id", device_id.to_string()}, {"key_package_bytes", to_b64(key_package)}}});
}

Task<common::Result<std::vector<ClaimedKeyPackage>>> post_key_packages_claim_all(const NodeApi& api,
                                                                                 std::string_view token,
                                                                                 std::string_view username) {
  Call call{.method = http::Method::post,
            .url = api.base + "/key_packages/claim_all",
            .token = token,
            .json = Json{{"username", username}}};
  // The URL is copied because the call is moved into exchange, while read_reply still needs the
  // URL afterwards.
  const std::string url = call.url;
  auto reply = co_await exchange(api, std::move(call));
  // The error is handled by hand instead of with TIRNA_CO_TRY, which would pass it on unchanged. A
  // refusal that mentions no_key_packages becomes a message naming the user; other errors stay as
  // they are.
  if (!reply) co_return std::unexpected(no_key_packages_hint(std::move(reply).error(), username));
  TIRNA_CO_TRY(auto claimed, read_reply(url, (*reply)->body, read_claimed_key_packages));
  std::vector<ClaimedKeyPackage> packages;
  packages.reserve(claimed.key_packages.size());
  for (const auto& package : claimed.key_packages) {
    // As with the devices, one package that does not decode fails the whole claim.
    TIRNA_CO_TRY(auto bytes, from_b64(package.key_package_bytes));
    packages.push_back({package.device_id, std::move(bytes)});
  }
  co_return packages;
}

// The caller supplies the finished signature; nothing here computes or checks it.
Task<common::Result<void>> post_account_delete(const NodeApi& api, std::string_view token, common::ByteView signature) {
  return send_unit(api, {.method = http::Method::post,
                         .url = api.base + "/account/delete",
                         .token = token,
                         .json = Json{{"signature", to_b64(signature)}}});
}

Task<common::Result<std::optional<std::string>>> get_dnd(const NodeApi& api, std::string_view token) {
  Call call{.url = api.base + "/account/dnd", .token = token};
  TIRNA_CO_TRY(auto reply, co_await send_read(api, std::move(call), read_json_value));
  // A JSON reply without a usable "until" is a success with no value, not an error: {"until":
  // null}, {} and [] all give nullopt.
  if (!reply.is_object()) co_return std::nullopt;
  const auto until = reply.find("until");
  if (until == reply.end() || !until->is_string()) co_return std::nullopt;
  co_return until->get<std::string>();
}

Task<common::Result<void>> put_dnd(const NodeApi& api, std::string_view token, std::optional<std::string_view> until) {
  // The member is sent even when there is no value, through or_null, rather than being left out of
  // the body.
  return send_unit(api, {.method = http::Method::put,
                         .url = api.base + "/account/dnd",
                         .token = token,
                         .json = Json{{"until", or_null(until)}}});
}

Task<common::Result<std::optional<TurnConfig>>> get_turn_config(const NodeApi& api, std::string_view token) {
  // Status 404 is named as the one that means no configuration, so it is told apart from real
  // failures and gives an empty optional.
  return send_read_optional(api, {.url = api.base + "/voice/turn_config", .token = token, .none_on = 404},
                            read_turn_config);
}

}  // namespace tirna::core
