/*
 * Builds the JSON bodies of the two registration requests and hands them to send_unit, with binary
 * fields encoded as base64 text. Neither function is a coroutine: the body is put together during
 * the call, and the caller receives send_unit's task to await.
 */
#include "sign_in_requests.hpp"

#include "../requests/frame.hpp"
#include "tirna/core/net/base64.hpp"

namespace tirna::core::sign_in {

using namespace request_frame;

// No token is set on this request, as registering the account does not rest on an earlier sign-in.
Task<common::Result<void>> post_identity_register(const NodeApi& api, common::ByteView identity_pubkey,
                                                  std::optional<std::string_view> invite, std::string_view username) {
  return send_unit(api, {.method = http::Method::post,
                         .url = api.base + "/identity/register",
                         .json = Json{{"identity_pubkey", to_b64(identity_pubkey)},
                                      {"invite", or_null(invite)},
                                      {"username", username}}});
}

// The caller supplies the token directly, so a rejected one comes back as an error without a
// renewal here.
Task<common::Result<void>> post_device(const NodeApi& api, std::string_view token, DeviceRegistration device) {
  return send_unit(api, {.method = http::Method::post,
                         .url = api.base + "/devices",
                         .token = token,
                         .json = Json{{"cert", to_b64(device.cert)},
                                      {"device_id", device.device_id.to_string()},
                                      {"name", device.name},
                                      {"signature_pubkey", to_b64(device.signature_pubkey)}}});
}

}  // namespace tirna::core::sign_in
