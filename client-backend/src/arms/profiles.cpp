/*
 * Handles display names and avatars for the signed-in session. The entry point picks a helper by
 * the command's type, and users' and servers' avatars share the same three helpers, told apart by
 * a small constant that selects the request, the event and the error messages. Names and avatars
 * are cached on the session, so a change goes to the node first, then to the cache, and then to
 * the window as events. A fetched picture is the exception to the straight path: its decoding is
 * started separately and its event comes later.
 */
#include "arms/profiles.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loop/shown.hpp"
#include "tirna/backend/media/avatar.hpp"
#include "tasks/picture_decode.hpp"
#include "tirna/backend/media/decode_image.hpp"
#include "tirna/common/username.hpp"
#include "tirna/core/requests/media.hpp"
#include "tirna/core/requests/people.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/avatars.hpp"
#include "tirna/core/session/members.hpp"
#include "tirna/core/session/name_lists.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;
using E = BackendEvent;

// The node keeps the name as tidied by the check, never the raw text.
Task<void> set_display_name(Backend& backend, core::Session& session, const std::string& typed) {
  // Checked before the node is asked, so a refused name costs no request and the user sees the
  // reason.
  auto checked = common::username::display_name(typed);
  if (!checked) co_return backend.events.send(E::Error{error_text_of(std::move(checked).error())});
  // A passed check can still hold no name; that case is sent to the node as an empty string.
  const std::string tidied = checked->value_or(std::string());
  auto kept = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::put_display_name(api, token, tidied);
  });
  if (!kept) co_return backend.events.send(E::Error{error_text_of(std::move(kept).error())});
  // Copies the name the node answered with, because the event below moves it out of kept. It may
  // be empty, which is cached as having no display name.
  const std::pair<common::Uuid, std::optional<std::string>> own{session.user_id(), *kept};
  core::cache_display_name(session, std::span(&own, 1));
  backend.events.send(E::MyDisplayName{std::move(*kept)});
  // Sends the whole cache, so it has to come after cache_display_name or the window would get the
  // old name.
  backend.events.send(E::DisplayNames{core::display_name_cache(session)});
}

// Every name of the titles, trimmed, blank ones left out, sorted bytewise, each once.
std::vector<std::string> title_names(const std::vector<std::string>& titles) {
  std::vector<std::string> names;
  // A starting size only; the vector grows when the titles hold more names.
  names.reserve(4);
  for (const auto& title : titles) {
    for (auto& piece : core::split_by_separator(title)) {
      // Trims the piece. For " Bo " first is 1 and last is 2, so substr(1, 2) gives "Bo". A piece
      // of nothing but whitespace has no first and is skipped, which also guarantees that last is
      // found.
      const auto first = piece.find_first_not_of(" \t\n\r\f\v");
      if (first == std::string::npos) continue;
      const auto last = piece.find_last_not_of(" \t\n\r\f\v");
      names.push_back(piece.substr(first, last - first + 1));
    }
  }
  std::ranges::sort(names);
  // std::unique drops equal neighbours only, so the sort above has to come first. Pieces "Bo",
  // "Al", "Al" sort to "Al", "Al", "Bo" and end as "Al", "Bo".
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Asks the node for all names of all titles in one request, then rebuilds the titles from the
// answer. The event maps an original title to its new text and leaves out titles that stay the
// same.
Task<void> resolve_display_names(Backend& backend, core::Session& session, const std::vector<std::string>& titles) {
  const auto names = title_names(titles);
  // With no names there is nothing to ask, but the window still gets an answer, an empty one.
  if (names.empty()) co_return backend.events.send(E::DisplayNamesResolved{});
  auto known = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::post_display_names(api, token, names);
  });
  // A failed lookup sends neither an error nor a result, so the titles stay as they are shown.
  if (!known) co_return;
  // std::less<> lets the map be searched with a string view without building a string first.
  const std::map<std::string, std::string, std::less<>> replacements(known->begin(), known->end());
  std::map<std::string, std::string> changed;
  for (const auto& title : titles) {
    std::string shown = core::replace_names_in_list(title, replacements);
    // Keyed by the title as it came in, so the window can find what to replace. A title given
    // twice lands on the same key with the same text.
    if (shown != title) changed.insert_or_assign(title, std::move(shown));
  }
  backend.events.send(E::DisplayNamesResolved{std::move(changed)});
}

// What differs between a user's and a server's avatar.
struct AvatarKind {
  core::AvatarOwner owner;
  const char* undecodable;  // the message when a fetched picture cannot be decoded
  const char* unprepared;   // the message when a chosen file cannot become an avatar
};
constexpr AvatarKind kUserAvatar{core::AvatarOwner::user, "gui-backend-spawn-backend-41", "gui-backend-spawn-backend-43"};
constexpr AvatarKind kServerAvatar{core::AvatarOwner::server, "gui-backend-spawn-backend-42",
                                   "gui-backend-spawn-backend-44"};

// An empty image tells the window that there is no picture to show for this id.
BackendEvent avatar_event(const AvatarKind& kind, const common::Uuid& id, std::optional<DecodedImage> image) {
  if (kind.owner == core::AvatarOwner::user) return E::UserAvatar{std::move(image), id};
  return E::ServerAvatar{std::move(image), id};
}

// Others' pictures: decoded off the loop, their size checked before any pixel.
Task<void> fetch_avatar(Backend& backend, core::Session& session, const AvatarKind& kind, const common::Uuid& id) {
  const std::shared_ptr<MonotonicClock> clock = backend.clock;
  // The function owns a share of the clock, so it stays usable without reaching back into backend.
  core::AvatarClock now = [clock] { return clock->now(); };
  auto fetched = co_await core::fetch_avatar(session, kind.owner, id, now);
  if (!fetched) co_return backend.events.send(E::Error{std::move(fetched).error()});
  // Two levels are checked: the outer result says whether the fetch worked, the inner optional
  // whether there is an avatar at all. Having none is not an error.
  if (!*fetched) co_return backend.events.send(avatar_event(kind, id, std::nullopt));
  // The decode is not awaited, so this coroutine may end first. That is why kind and id are
  // captured by value: references would dangle by the time the picture is ready.
  spawn_picture_decode(
      backend, std::move(**fetched), [kind, id](DecodedImage image) { return avatar_event(kind, id, std::move(image)); },
      kind.undecodable);
}

// Prepares the chosen file, uploads it, drops the cached avatar and shows the new one, in that
// order. A failure in the first two steps leaves the cache and the window untouched.
Task<void> set_avatar(Backend& backend, core::Session& session, const AvatarKind& kind, const common::Uuid& id,
                      const std::filesystem::path& path) {
  auto prepared = co_await load_avatar_image(*backend.blocking, path);
  if (!prepared) co_return backend.events.send(E::Error{common::Error::message_over(kind.unprepared, prepared.error())});
  auto uploaded = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    // The user request carries no id, as it acts on the account behind the token. For kUserAvatar,
    // id must therefore be the session's own user, since the cache and the event go by it.
    return kind.owner == core::AvatarOwner::user ? core::put_user_avatar(api, token, *prepared)
                                                 : core::put_server_avatar(api, token, id, *prepared);
  });
  if (!uploaded) co_return backend.events.send(E::Error{std::move(uploaded).error()});
  core::forget_avatar(session, kind.owner, id);
  // Decodes the bytes just uploaded, so the new picture is shown without fetching it back. If they
  // cannot be decoded here, the event carries no image.
  auto image = decode_image(*prepared);
  backend.events.send(avatar_event(kind, id, image ? std::optional(std::move(*image)) : std::nullopt));
}

Task<void> remove_avatar(Backend& backend, core::Session& session, const AvatarKind& kind, const common::Uuid& id) {
  auto removed = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return kind.owner == core::AvatarOwner::user ? core::delete_user_avatar(api, token)
                                                 : core::delete_server_avatar(api, token, id);
  });
  if (!removed) co_return backend.events.send(E::Error{std::move(removed).error()});
  // Forgotten after the node has agreed, so a refused removal keeps the cached picture.
  core::forget_avatar(session, kind.owner, id);
  backend.events.send(avatar_event(kind, id, std::nullopt));
}

}  // namespace

Task<void> run_profiles_command(Backend& backend, BackendCommand& command) {
  // This share keeps the session alive while the helpers are suspended. The caller must make sure
  // someone is signed in, as signed_in is not checked.
  const std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  // The commands for one's own avatar carry no user id, so it is taken from the session.
  const common::Uuid own = session.user_id();
  if (auto* name = std::get_if<C::SetDisplayName>(&command.value)) {
    co_await set_display_name(backend, session, name->name);
  } else if (auto* resolve = std::get_if<C::ResolveDisplayNames>(&command.value)) {
    co_await resolve_display_names(backend, session, resolve->titles);
  } else if (auto* user = std::get_if<C::FetchUserAvatar>(&command.value)) {
    co_await fetch_avatar(backend, session, kUserAvatar, user->user_id);
  } else if (auto* server = std::get_if<C::FetchServerAvatar>(&command.value)) {
    co_await fetch_avatar(backend, session, kServerAvatar, server->server_id);
  } else if (auto* set = std::get_if<C::SetAvatar>(&command.value)) {
    co_await set_avatar(backend, session, kUserAvatar, own, set->path);
  } else if (std::holds_alternative<C::RemoveAvatar>(command.value)) {
    co_await remove_avatar(backend, session, kUserAvatar, own);
  } else if (auto* set_server = std::get_if<C::SetServerAvatar>(&command.value)) {
    co_await set_avatar(backend, session, kServerAvatar, set_server->server_id, set_server->path);
  } else if (auto* remove_server = std::get_if<C::RemoveServerAvatar>(&command.value)) {
    co_await remove_avatar(backend, session, kServerAvatar, remove_server->server_id);
  }
}

}  // namespace tirna::backend
