#pragma once
// Routes: a method and a path pattern ("/v1/conversations/{}/messages") per handler. A handler
// answers with an Answer, or refuses by throwing a Refusal, which becomes {"code": …} with its
// status; handlers stay short that way, every check one line.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

#include "tirna/common/uuid.hpp"

namespace tirna::testnode {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

struct Node;
struct User;

struct Refusal {
  int status;
  std::string code;
  nlohmann::json extra = nlohmann::json::object();
};

[[noreturn]] void refuse(int status, std::string code, nlohmann::json extra = nlohmann::json::object());

struct Answer {
  int status = 200;
  std::string body = {};
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers = {};
};

Answer json_answer(const nlohmann::json& body, int status = 200);
// 204 without a body: the answer of every route that has no result.
Answer no_content();
Answer refusal_answer(const Refusal& refusal);

// One request on its way through a route.
class Call {
 public:
  Call(const HttpRequest& request, std::vector<std::string> params, Node& node);

  const HttpRequest& request;
  Node& node;

  // Path captures, in pattern order. A capture that must be a UUID or a number and is not
  // gives 404, as for a path that names nothing.
  common::Uuid uuid(std::size_t index) const;
  std::int64_t number(std::size_t index) const;
  const std::string& segment(std::size_t index) const { return params_.at(index); }

  std::optional<std::string> query(std::string_view name) const;
  // A query parameter that must be a whole number when present: 400 "bad_request" otherwise.
  std::optional<std::int64_t> query_number(std::string_view name) const;
  // The body as a JSON object; 400 "bad_request" for anything else.
  const nlohmann::json& json();
  const std::string& raw_body() const { return request.body(); }
  std::optional<std::string_view> header(std::string_view name) const;

  // The signed-in account of the bearer token: 401 without a valid token.
  User& user();
  const std::string& token() const { return token_; }

 private:
  std::vector<std::string> params_;
  std::optional<nlohmann::json> json_;
  std::string token_;
};

using Handler = std::function<Answer(Call&)>;

class Router {
 public:
  void add(std::string_view method, std::string_view pattern, Handler handler);
  // Answers every method under `prefix` that no route names.
  void add_fallback(std::string_view prefix, Handler handler);

  // The answer of the route that `request` names; 404 or 405 when none does. The state must be
  // locked by the caller.
  Answer answer(const HttpRequest& request, Node& node) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // "{}" captures
    Handler handler;
  };
  std::vector<Route> routes_;
  std::vector<std::pair<std::vector<std::string>, Handler>> fallbacks_;
};

// The path segments of a target, without its query.
std::vector<std::string> split_path(std::string_view target);

}  // namespace tirna::testnode
