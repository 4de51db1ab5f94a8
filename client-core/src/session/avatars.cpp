/*
 * Fetches avatars through a cache kept in the session. Each owner has a slot with its own lock, so
 * parallel calls for one avatar wait for a single request while other owners are not held up.
 */
#include "tirna/core/session/avatars.hpp"

#include "tirna/common/try.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::core {

using platform::async::Task;

Task<common::Result<std::optional<common::Bytes>>> fetch_avatar(Session& session, AvatarOwner owner,
                                                                const common::Uuid& owner_id) {
  AvatarClock steady = [] { return std::chrono::steady_clock::now(); };
  co_return co_await fetch_avatar(session, owner, owner_id, steady);
}

Task<common::Result<std::optional<common::Bytes>>> fetch_avatar(Session& session, AvatarOwner owner,
                                                                const common::Uuid& owner_id, AvatarClock now) {
  // The map is held only to find or create the slot; the shared pointer keeps the slot alive if
  // forget_avatar erases it meanwhile.
  const auto slot = session.avatars().with([&](auto& slots) {
    auto& found = slots[AvatarKey{owner, owner_id}];
    if (!found) found = std::make_shared<AvatarSlot>();
    return found;
  });
  auto held = co_await slot->lock.lock();
  // A missing avatar is remembered too. A failed fetch leaves the entry as it was.
  if (slot->entry && now() - slot->entry->fetched_at < kAvatarFresh) co_return slot->entry->image;
  TIRNA_CO_TRY(auto fetched, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return get_avatar(api, token, owner, owner_id);
               }));
  slot->entry = AvatarEntry{now(), fetched};
  co_return std::move(fetched);
}

void forget_avatar(Session& session, AvatarOwner owner, const common::Uuid& owner_id) {
  session.avatars().with([&](auto& slots) { slots.erase(AvatarKey{owner, owner_id}); });
}

}  // namespace tirna::core
