/*
 * Turns a request into an answer by finding a route and running its handler. Router::answer()
 * splits the target into segments, chooses among the added routes and builds a Call, through which
 * the handler reads captures, query, headers and body. A handler can stop the request with
 * refuse(), whose exception is caught there and becomes an error reply; other exceptions pass
 * through.
 */
#include "router.hpp"

#include "auth.hpp"
#include "codec.hpp"
#include "node.hpp"
#include "tirna/common/version.hpp"

namespace tirna::testnode {

namespace http = boost::beast::http;

void refuse(int status, std::string code, nlohmann::json extra) {
  throw Refusal{status, std::move(code), std::move(extra)};
}

Answer json_answer(const nlohmann::json& body, int status) { return {.status = status, .body = body.dump()}; }

Answer no_content() { return {.status = 204, .content_type = ""}; }

Answer refusal_answer(const Refusal& refusal) {
  // The extra members go in first, so the code set next wins over a "code" among them. An extra
  // that isn't an object is dropped.
  nlohmann::json body = refusal.extra.is_object() ? refusal.extra : nlohmann::json::object();
  body["code"] = refusal.code;
  return json_answer(body, refusal.status);
}

std::vector<std::string> split_path(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (at < path.size()) {
    // Slashes are skipped one by one, so "/v1//info/" gives the same two segments as "/v1/info".
    // Escapes stay undecoded here, so "%2F" does not split a segment.
    if (path[at] == '/') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(path.find('/', at), path.size());
    segments.emplace_back(path.substr(at, end - at));
    at = end;
  }
  return segments;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-escapes decoded; in a query (form encoding) "+" is a space as well.
std::string decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (plus_is_space && text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      // For "%41" this is 4 * 16 + 1 = 65, the letter A. An escape that is cut short or has other
      // digits, such as "%4" or "%zz", is kept as it stands.
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

Call::Call(const HttpRequest& r, std::vector<std::string> params, Node& n)
    : request(r), node(n), params_(std::move(params)), token_(bearer_token(r)) {}

common::Uuid Call::uuid(std::size_t index) const {
  const std::string& text = params_.at(index);
  // The length test admits only text as long as the hyphenated form. A bad id in the path gives
  // 404, where fields::uuid() gives 400 for one in the body.
  auto id = text.size() == 36 ? common::Uuid::parse(text) : std::nullopt;
  if (!id) refuse(404, "not_found");
  return *id;
}

std::int64_t Call::number(std::size_t index) const {
  const auto value = parse_i64(params_.at(index));
  if (!value) refuse(404, "not_found");
  return *value;
}

std::optional<std::string> Call::query(std::string_view name) const {
  const std::string_view target = request.target();
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    // The first match wins: for "a=1&a=2" the value of a is "1". A name without "=" gives an empty
    // string, unlike the nullopt for an absent one.
    if (decode(pair.substr(0, eq), true) == name) {
      return eq == std::string_view::npos ? std::string{} : decode(pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::int64_t> Call::query_number(std::string_view name) const {
  const auto text = query(name);
  if (!text) return std::nullopt;
  const auto value = parse_i64(*text);
  if (!value) refuse(400, "bad_request", {{"detail", name}});
  return value;
}

const nlohmann::json& Call::json() {
  // Parsed on first use and kept, so later calls return the same object. A route that doesn't ask
  // for the body accepts anything in it.
  if (!json_) {
    auto parsed = nlohmann::json::parse(request.body(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) refuse(400, "bad_request", {{"detail", "a JSON object is expected"}});
    json_ = std::move(parsed);
  }
  return *json_;
}

std::optional<std::string_view> Call::header(std::string_view name) const {
  const auto field = request.find(name);
  if (field == request.end()) return std::nullopt;
  return field->value();
}

User& Call::user() { return authenticate(node.state, token_); }

void Router::add(std::string_view method, std::string_view pattern, Handler handler) {
  routes_.push_back({std::string(method), split_path(pattern), std::move(handler)});
}

void Router::add_fallback(std::string_view prefix, Handler handler) {
  fallbacks_.emplace_back(split_path(prefix), std::move(handler));
}

Answer Router::answer(const HttpRequest& request, Node& node) const {
  const std::vector<std::string> segments = split_path(request.target());
  const Route* best = nullptr;
  std::vector<std::string> captures;
  int best_score = -1;
  bool path_known = false;
  for (const Route& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    int score = 0;
    std::vector<std::string> found;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      if (route.segments[i] == "{}") {
        found.push_back(decode(segments[i], false));
      } else if (route.segments[i] == segments[i]) {
        ++score;
      } else {
        matches = false;
      }
    }
    if (!matches) continue;
    // Set before the method is looked at, so a known path with the wrong method can give 405
    // instead of 404.
    path_known = true;
    // The score counts literal segments, so for "/v1/users/me" a pattern "/v1/users/me" (3) beats
    // "/v1/users/{}" (2), whatever their order. On a tie the route added first stays.
    if (route.method == request.method_string() && score > best_score) {
      best = &route;
      best_score = score;
      captures = std::move(found);
    }
  }
  try {
    if (!best) {
      // Tried before the 405, so a fallback also takes a known path whose method has no route. The
      // first prefix that fits wins, and the version check below is not applied to it.
      for (const auto& [prefix, handler] : fallbacks_) {
        if (segments.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), segments.begin())) {
          Call call(request, {}, node);
          return handler(call);
        }
      }
    }
    if (!best) refuse(path_known ? 405 : 404, path_known ? "method_not_allowed" : "not_found");
    // A request without the header passes, and /v1/info is exempt so that an outdated client can
    // still reach it.
    if (const auto version = request.find("x-tirna-version");
        version != request.end() && segments != std::vector<std::string>{"v1", "info"} &&
        common::version_less_than(version->value(), node.options.min_client_version)) {
      refuse(426, "client_outdated",
             {{"min_version", node.options.min_client_version}, {"install_url", "https://example.invalid/install"}});
    }
    Call call(request, std::move(captures), node);
    return best->handler(call);
  } catch (const Refusal& refusal) {
    return refusal_answer(refusal);
  }
}

}  // namespace tirna::testnode
