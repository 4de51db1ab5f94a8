/*
 * Holds user ids and login names to a one-to-one match, both within a member list and against what
 * earlier lists pinned. pin_member_names works in two passes: it checks the whole list first and
 * then writes the new pairs, so a contradiction leaves the store as it was. Each pair is stored in
 * both directions, and pinned_user_id reads the direction from name to id.
 */
#include "tirna/core/session/pinned_names.hpp"

#include <map>
#include <memory>
#include <vector>

#include "tirna/common/diagnostics.hpp"
#include "tirna/common/try.hpp"
#include "tirna/common/username.hpp"

namespace tirna::core {

using common::Result;
using platform::async::Task;

namespace {

constexpr std::string_view kNameOfId = "pinned_name/";  // followed by the user id
constexpr std::string_view kIdOfName = "pinned_id/";    // followed by the normalised login name

// An absent value gives nullopt, while a stored empty one gives an empty string and still counts
// as pinned.
Task<Result<std::optional<std::string>>> stored_text(Session& session, std::string key) {
  TIRNA_CO_TRY(auto value, co_await session.store().kv_get(key));
  if (!value) co_return std::nullopt;
  co_return std::string(value->begin(), value->end());
}

common::Error contradiction(const common::Uuid& id, std::string_view name, std::string_view known) {
  common::write_diagnostic("[members] список участников отвергнут: " + id.to_string() + " под именем «" +
                           std::string(name) + "», а известно «" + std::string(known) + "»");
  return common::Error::with_detail("the member list contradicts the names known for its users",
                                    std::make_shared<NamesContradicted>());
}

}  // namespace

Task<Result<void>> pin_member_names(Session& session, std::span<const std::pair<common::Uuid, std::string>> listed) {
  const std::string own_name = common::normalize_username(session.username());
  // Starting both maps with the session's own pair makes a list that gives the user another name,
  // or gives the user's name to another id, fail without reading the store.
  std::map<common::Uuid, std::string> name_of{{session.user_id(), own_name}};
  std::map<std::string, common::Uuid> id_of{{own_name, session.user_id()}};
  std::vector<std::pair<common::Uuid, std::string>> fresh;
  for (const auto& [id, listed_name] : listed) {
    const std::string name = common::normalize_username(listed_name);
    // try_emplace leaves an existing entry alone, so the iterators show what was listed first. For
    // (1, "ann") followed by (2, "ann"), the id is new, but "ann" still maps to 1, and 1 != 2 is
    // reported as a contradiction.
    const auto [at_id, new_id] = name_of.try_emplace(id, name);
    const auto [at_name, new_name] = id_of.try_emplace(name, id);
    if (at_id->second != name) co_return common::fail(contradiction(id, name, at_id->second));
    if (at_name->second != id) co_return common::fail(contradiction(id, name, at_name->second.to_string()));
    // An exact repeat, or the user's own pair, has passed both comparisons by now and needs no
    // store lookup.
    if (!new_id) continue;
    // Named, not built inside the co_await: g++ 12 destroys such a temporary twice.
    std::string name_key = std::string(kNameOfId) + id.to_string();
    std::string id_key = std::string(kIdOfName) + name;
    TIRNA_CO_TRY(auto pinned_name, co_await stored_text(session, std::move(name_key)));
    TIRNA_CO_TRY(auto pinned_id, co_await stored_text(session, std::move(id_key)));
    if (pinned_name && *pinned_name != name) co_return common::fail(contradiction(id, name, *pinned_name));
    if (pinned_id && *pinned_id != id.to_string()) co_return common::fail(contradiction(id, name, *pinned_id));
    // One direction may be missing, for instance when an earlier write stopped between the two
    // puts below; the pair is then written again in full.
    if (!pinned_name || !pinned_id) fresh.emplace_back(id, name);
  }
  // The puts are separate, so a failure here leaves the earlier pairs pinned. Repeating the call
  // with the same list completes the rest.
  for (const auto& [id, name] : fresh) {
    const std::string id_text = id.to_string();
    const std::string name_key = std::string(kNameOfId) + id_text;
    const std::string id_key = std::string(kIdOfName) + name;
    TIRNA_CO_CHECK(co_await session.store().kv_put(name_key, common::as_bytes(name)));
    TIRNA_CO_CHECK(co_await session.store().kv_put(id_key, common::as_bytes(id_text)));
  }
  co_return Result<void>{};
}

Task<Result<std::optional<common::Uuid>>> pinned_user_id(Session& session, std::string_view username) {
  const std::string name = common::normalize_username(username);
  // The user's own pair is never written by pin_member_names, so it has to be answered from the
  // session.
  if (name == common::normalize_username(session.username())) co_return session.user_id();
  std::string key = std::string(kIdOfName) + name;
  TIRNA_CO_TRY(auto pinned, co_await stored_text(session, std::move(key)));
  if (!pinned) co_return std::nullopt;
  co_return common::Uuid::parse(*pinned);
}

}  // namespace tirna::core
