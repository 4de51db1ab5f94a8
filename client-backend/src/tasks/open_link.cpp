/*
 * Parses a link, acts on it by its kind and reports the result to the window. open_link hands the
 * parsed target to act_on, which refuses other nodes and then picks a server join, a conversation
 * join or a chat with a user. The helpers return a LinkOutcome or an error, and open_link alone
 * turns these into events.
 */
#include "tasks/open_link.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "loop/shown.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/mention.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/session/pinned_keys.hpp"

namespace tirna::backend {
namespace {

using common::Result;
using platform::async::Task;

// Tells open_link which event to send; failures travel as the error of the Result instead.
enum class LinkOutcome { server_join_requested, conversation_join_requested, conversation_opened };

// Changes A to Z and leaves other bytes alone, whatever the locale, so non-ASCII letters in a name
// must match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The node address's own host, or the node's name in any ASCII case.
bool is_this_node(const core::Session& session, std::string_view host) {
  if (host == core::server_host(session.api())) return true;
  const std::string& name = session.server_name();
  // Names of different length are unequal; "Node" and "nODE" match.
  return std::ranges::equal(host, name, [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

Task<Result<LinkOutcome>> join_server(core::Session& session, const common::Uuid& invite) {
  TIRNA_CO_CHECK(co_await core::request_server_join(session, invite));
  co_return LinkOutcome::server_join_requested;
}

Task<Result<LinkOutcome>> join_conversation(core::Session& session, const common::Uuid& invite) {
  TIRNA_CO_CHECK(co_await core::authed_request(session, [invite](const core::NodeApi& api, std::string_view token) {
    return core::post_conversation_invite_request(api, token, invite);
  }));
  co_return LinkOutcome::conversation_join_requested;
}

// A fingerprint in the link must be the first bytes of the user's key as the node has it, once
// that key has been checked against the one pinned for the user.
Task<Result<LinkOutcome>> open_user(core::Session& session, const common::LinkKind::User& user) {
  // A link without a fingerprint skips the key check here and goes straight to the conversation.
  if (user.fingerprint) {
    TIRNA_CO_TRY(auto key, co_await core::checked_identity_key(session, user.name));
    if (!key) co_return common::fail(common::Error::message("core-open-link-1", {{"name", user.name}}));
    // The whole shortened form is compared, so the link's fingerprint must have the same length
    // and letter case as short_hex gives.
    if (common::short_hex(*key) != *user.fingerprint) {
      co_return common::fail(common::Error::message("core-open-link-2", {{"name", user.name}}));
    }
  }
  TIRNA_CO_CHECK(co_await core::start_conversation(session, user.name, true));
  co_return LinkOutcome::conversation_opened;
}

Task<Result<LinkOutcome>> act_on(core::Session& session, const common::LinkTarget& target, bool bare_id_is_server) {
  // A link that names no host is taken to mean this node.
  if (target.host && !is_this_node(session, *target.host)) {
    co_return common::fail(common::Error::message("core-other-node-link"));
  }
  const auto& kind = target.kind.value;
  if (const auto* join = std::get_if<common::LinkKind::Join>(&kind)) co_return co_await join_server(session, join->id);
  if (const auto* conversation = std::get_if<common::LinkKind::Conversation>(&kind)) {
    co_return co_await join_conversation(session, conversation->id);
  }
  // An invite to a node is of no use to a session already signed in, so it ends in an error of its
  // own.
  if (std::holds_alternative<common::LinkKind::Invite>(kind)) {
    co_return common::fail(common::Error::message("core-node-invite-logged-in"));
  }
  if (const auto* user = std::get_if<common::LinkKind::User>(&kind)) co_return co_await open_user(session, *user);
  // std::get throws if the variant holds another kind, so a kind added to LinkKind needs its own
  // branch above this line.
  const auto& bare = std::get<common::LinkKind::Id>(kind);
  // A bare id does not say what it invites to; the caller's flag decides, and both ways send a
  // join request.
  if (bare_id_is_server) co_return co_await join_server(session, bare.id);
  co_return co_await join_conversation(session, bare.id);
}

}  // namespace

Task<void> open_link(core::Session& session, const EventSink& events, std::string_view text, bool bare_id_is_server) {
  // Text that is no link ends here, before any request is made.
  const auto target = common::parse_link(text);
  if (!target) {
    events.send(BackendEvent::Error{common::Error::message("core-not-a-link")});
    co_return;
  }
  auto outcome = co_await act_on(session, *target, bare_id_is_server);
  if (!outcome) {
    events.send(BackendEvent::Error{error_text_of(std::move(outcome).error())});
    co_return;
  }
  switch (*outcome) {
    case LinkOutcome::server_join_requested:
      events.send(BackendEvent::Notice{common::Error::message("gui-backend-open-link-1")});
      break;
    case LinkOutcome::conversation_join_requested:
      events.send(BackendEvent::Notice{common::Error::message("gui-backend-open-link-2")});
      break;
    // Opening a conversation has no notice; the window gets the stored list, read after the
    // conversation was started.
    case LinkOutcome::conversation_opened:
      if (auto listed = co_await core::stored_conversations(session)) {
        events.send(BackendEvent::Conversations{std::move(*listed)});
      }
      break;
  }
}

}  // namespace tirna::backend
