// The node administration pages an administrator's panel reads, and switching accounts off and
// on. The other administration routes answer with an echo of the request (routes_identity).

#include <cstdint>
#include <set>

#include "codec.hpp"
#include "node.hpp"
#include "routes.hpp"
#include "rules.hpp"

namespace tirna::testnode {

namespace {

// The figures are computed afresh from the state on each request; there are no running counters to
// keep in step elsewhere.
Answer stats(Call& call) {
  require_admin(call.user());
  const State& state = call.node.state;
  std::uint64_t messages = 0;
  for (const auto& [id, conversation] : state.conversations) messages += conversation.messages.size();
  std::uint64_t blob_bytes = 0;
  // Adds up the bytes uploaded so far, not the declared sizes: a blob declared with 3,000,000
  // bytes that has received only its first part adds 1,048,592.
  for (const auto& [id, blob] : state.blobs) blob_bytes += blob.data.size();
  // Collects the accounts that hold a token, whatever the token's age. Being a set, it counts an
  // account with three tokens once.
  std::set<Uuid> signed_in;
  for (const auto& [token, held] : state.tokens) signed_in.insert(held.user);
  return json_answer({{"users", state.users.size()},
                      {"active_users_7d", signed_in.size()},
                      {"servers", state.servers.size()},
                      {"conversations", state.conversations.size()},
                      {"messages", messages},
                      {"database_bytes", 0},
                      {"blobs", state.blobs.size()},
                      {"blob_bytes", blob_bytes},
                      {"media_bytes", 0}});
}

// Everything the node holds is in memory: it answers at once, with no disk of its own.
Answer health(Call& call) {
  require_admin(call.user());
  return json_answer({{"database_ms", 0},
                      {"turn", call.node.state.turn ? "ok" : "not_configured"},
                      {"warnings", nlohmann::json::array()}});
}

// Disabled accounts are listed too; `disabled_at` is null for an active one and a time in text
// form otherwise.
Answer users(Call& call) {
  require_admin(call.user());
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, user] : call.node.state.users) {
    list.push_back({{"id", id.to_string()},
                    {"username", user.username},
                    {"is_admin", user.admin},
                    {"disabled_at", user.disabled_at ? nlohmann::json(rfc3339(*user.disabled_at)) : nullptr}});
  }
  return json_answer(list);
}

// The shared start of disable and enable. The administrator check comes before the lookup, so
// other callers are refused in the same way whether or not the id names an account.
User& account_of(Call& call) {
  require_admin(call.user());
  User* user = call.node.state.find_user(call.uuid(0));
  if (!user) refuse(404, "not_found");
  return *user;
}

Answer disable(Call& call) {
  User& user = account_of(call);
  // Disabling an account again keeps the time of the first call.
  if (!user.disabled_at) user.disabled_at = Clock::now();
  return no_content();
}

Answer enable(Call& call) {
  // Enabling an account that is not disabled changes nothing and still answers 204.
  account_of(call).disabled_at.reset();
  return no_content();
}

}  // namespace

// A fallback answers only what no route names, so a route added here takes its path and method
// away from the echo.
void add_admin_routes(Router& router) {
  router.add("GET", "/v1/admin/stats", stats);
  router.add("GET", "/v1/admin/health", health);
  router.add("GET", "/v1/admin/users", users);
  router.add("POST", "/v1/admin/users/{}/disable", disable);
  router.add("POST", "/v1/admin/users/{}/enable", enable);
}

}  // namespace tirna::testnode
