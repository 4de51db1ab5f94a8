/*
 * Joins a conversation's call through the node's media server. media_join gets a media token, the
 * TURN settings and the call key, connects an SfuSession, posts its offer with the token to the
 * join address and applies the answer. A successful result holding an empty optional means there
 * is no media server to join, which callers can tell apart from an error. The join address must
 * share the origin of the API base, so the token is not posted to another host.
 */
#include "tirna/core/calls/media_join.hpp"

#include <boost/url/url_view.hpp>
#include <nlohmann/json.hpp>

#include "../net/url_parse.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/levels_and_keys.hpp"
#include "tirna/core/video/sdp_video_map.hpp"
#include "tirna/platform/http/status.hpp"

namespace tirna::core::calls {

namespace http = platform::http;
using platform::async::Task;
using nlohmann::json;

namespace {

bool is_not_found(const common::Error& error) { return is_http_status(error, 404); }

// A refused media token that means the node has no media server: not found, or a refusal saying
// the media server is not configured, whatever its status.
bool has_no_media_server(const common::Error& error) {
  // The test depends on this exact Russian wording; a refusal worded differently, with a status
  // other than 404, counts as an ordinary error.
  return is_not_found(error) || error.text().find("не настроен") != std::string::npos;
}

// Scheme, host and port of an absolute address; none when it does not parse as one.
std::optional<std::tuple<std::string, std::string, std::string>> origin_of(std::string_view address) {
  auto parsed = net_detail::parse_url(address);
  // Text that parses but has no authority, such as a bare path, names no host and so has no
  // origin.
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  // A port that is not written stays an empty string, so an address with an explicit default port
  // and one without it count as different origins.
  return std::tuple{std::string(parsed->scheme()), std::string(parsed->host()), std::string(parsed->port())};
}

json join_body(const MediaToken& token, const std::string& offer) {
  json video = json::object();
  // The keys are the mids of this very offer, so the map must be built from the same text that is
  // posted.
  for (const auto& [mid, kind] : video::video_sources_from_sdp(offer)) video[mid] = kind;
  return json{{"accept", json::array({"audio", "video"})},
              {"offer", {{"sdp", offer}, {"type", "offer"}}},
              {"token", token.token},
              {"video", std::move(video)}};
}

common::Error refused_join(const http::Response& reply) {
  // With exceptions turned off, a body that is not JSON yields a discarded value, which is not an
  // object. The text then stays empty and the error carries the status alone.
  const json body = json::parse(common::as_text(reply.body), nullptr, false);
  std::string text;
  if (body.is_object() && body.contains("error") && body["error"].is_string()) text = body["error"].get<std::string>();
  return common::message_error(
      "core-media-join-1",
      {{"status", http::status_text(static_cast<std::uint16_t>(reply.status))}, {"body", std::move(text)}});
}

}  // namespace

// Cuts every trailing /v1 from the base, so a base ending in /v1/v1 loses both, and appends the
// path as it is. The joined text is parsed again because the path can change the host: the host
// "node" followed by ".other/x" would become "node.other", and the origin comparison refuses that.
std::optional<std::string> join_address(std::string_view api_base, std::string_view join_path) {
  while (api_base.ends_with("/v1")) api_base.remove_suffix(3);
  const auto root = origin_of(api_base);
  std::string address = std::string(api_base) + std::string(join_path);
  if (!root || origin_of(address) != root) return std::nullopt;
  return address;
}

Task<common::Result<bool>> voice_encrypted(Session& session, const common::Uuid& conversation_id) {
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return get_voice_encrypted(api, token, conversation_id);
  });
}

Task<common::Result<std::optional<SfuSession>>> media_join(Session& session, const common::Uuid& conversation_id,
                                                           const CallNetwork& network) {
  auto token = co_await authed_request(session, [&](const NodeApi& api, std::string_view bearer) {
    return post_media_token(api, bearer, conversation_id);
  });
  if (!token) {
    // The token request comes first, so a node without a media server is recognised before TURN
    // settings, keys or a connection are asked for.
    if (has_no_media_server(token.error())) co_return std::nullopt;
    co_return std::unexpected(std::move(token).error());
  }
  auto turn = co_await authed_request(session, [](const NodeApi& api, std::string_view bearer) {
    return get_turn_config(api, bearer);
  });
  if (!turn) co_return std::unexpected(std::move(turn).error());
  auto key = co_await call_media_key(session, conversation_id);
  if (!key) co_return std::unexpected(std::move(key).error());

  const auto join_url = join_address(session.api().base, token->join_path);
  if (!join_url) co_return common::fail(common::message_error("core-media-join-2"));
  // The origin can be read without a check, because join_address returns an address only when
  // origin_of gave a value for it.
  std::optional<std::string> node_host = std::get<1>(*origin_of(*join_url));
  // A URL writes an IPv6 host in brackets, but address parsing and lookups expect the bare form.
  if (node_host->starts_with('[') && node_host->ends_with(']')) node_host = node_host->substr(1, node_host->size() - 2);

  auto sfu = co_await SfuSession::connect(std::move(*key), node_host, std::move(*turn), network);
  if (!sfu) co_return std::unexpected(std::move(sfu).error());
  auto offer = co_await create_offer(*sfu);
  if (!offer) co_return std::unexpected(std::move(offer).error());

  http::Request request;
  request.method = http::Method::post;
  request.url = *join_url;
  set_json_body(request, join_body(*token, *offer));
  auto reply = co_await session.api().client.send(std::move(request));
  if (!reply) co_return std::unexpected(std::move(reply).error());
  // The token was granted, yet the join address does not exist; this too is reported as no media
  // server. The session connected above is destroyed on this return, as on the error returns
  // below.
  if (reply->status == 404) co_return std::nullopt;
  if (reply->status < 200 || reply->status > 299) co_return common::fail(refused_join(*reply));
  auto answer = read_sdp_answer(reply->body);
  if (!answer) co_return std::unexpected(std::move(answer).error());
  // The session is handed out only once the answer is applied, so the caller does not receive a
  // half-negotiated one.
  if (auto applied = co_await sfu->apply_answer(std::move(answer->sdp)); !applied) {
    co_return std::unexpected(std::move(applied).error());
  }
  co_return std::move(*sfu);
}

}  // namespace tirna::core::calls
